#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

/// The most bytes in an id or key that the host keeps from text it read from a file, a log, a peer or an
/// adapter: a file name's limit, since such ids name files and no real one comes near it. A longer text is no
/// id; kept, it would be stored, sent and rewritten with every change.
inline constexpr std::size_t maximumIdentifierBytes = 255;

constexpr bool isIdentifier(std::string_view text) noexcept {
    return !text.empty() && text.size() <= maximumIdentifierBytes;
}

/// `text` if it is an identifier; otherwise nothing, and the record or line that held it yields nothing.
inline std::optional<std::string> identifier(std::string text) {
    return isIdentifier(text) ? std::optional(std::move(text)) : std::nullopt;
}

/// For an optional field: one that is not an identifier counts as absent.
inline std::optional<std::string> identifierOrAbsent(std::optional<std::string> text) {
    return text ? identifier(std::move(*text)) : std::nullopt;
}

} // namespace velk
