#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    static UUID random();
    /// Accepts the 36-character hyphenated form, in either case.
    static std::optional<UUID> parse(std::string_view text);

    /// Upper case.
    std::string string() const;

    friend auto operator<=>(const UUID&, const UUID&) = default;
};

} // namespace velk

template <>
struct std::hash<velk::UUID> {
    std::size_t operator()(const velk::UUID& id) const noexcept {
        return std::hash<std::string_view>{}(
            {reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()});
    }
};
