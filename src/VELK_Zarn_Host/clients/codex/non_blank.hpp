#pragma once

#include "base/text.hpp"

namespace velk {

/// The text as it is, unless it holds nothing but white space.
inline std::optional<std::string> nonBlank(std::optional<std::string> value) {
    return value && !text::trimmed(*value).empty() ? std::move(value) : std::nullopt;
}

} // namespace velk
