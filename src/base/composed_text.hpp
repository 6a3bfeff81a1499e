#pragma once

#include <string>
#include <string_view>

namespace velk::text {

/// Canonically composed: equal for a precomposed letter and its decomposed form, and for nothing else. A text
/// with more than 30 combining marks in a row stays as it is spelt.
std::string composed(std::string_view text);

} // namespace velk::text
