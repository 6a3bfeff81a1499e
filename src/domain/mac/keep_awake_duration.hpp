#pragma once

#include "base/codec.hpp"

namespace velk {

/// The raw value, which is also the JSON form, is the duration in seconds.
enum class MacKeepAwakeDuration : std::int64_t {
    off = 0,
    fifteenMinutes = 900,
    thirtyMinutes = 1800,
    oneHour = 3600,
    twoHours = 7200,
    fourHours = 14400,
};
VELK_CODER(MacKeepAwakeDuration);

inline constexpr std::array allKeepAwakeDurations{
    MacKeepAwakeDuration::off,     MacKeepAwakeDuration::fifteenMinutes, MacKeepAwakeDuration::thirtyMinutes,
    MacKeepAwakeDuration::oneHour, MacKeepAwakeDuration::twoHours,       MacKeepAwakeDuration::fourHours};

constexpr std::int64_t rawValue(MacKeepAwakeDuration duration) {
    return static_cast<std::int64_t>(duration);
}
std::optional<MacKeepAwakeDuration> keepAwakeDuration(std::int64_t seconds);
std::string_view title(MacKeepAwakeDuration duration);
std::string_view shortTitle(MacKeepAwakeDuration duration);
/// Stops at the shortest and the longest.
MacKeepAwakeDuration advanced(MacKeepAwakeDuration duration, std::int64_t steps);

} // namespace velk
