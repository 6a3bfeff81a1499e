#include "domain/mac/keep_awake_duration.hpp"

#include "base/utility.hpp"

namespace velk {
namespace {

std::int64_t indexOf(MacKeepAwakeDuration duration) {
    return std::ranges::find(allKeepAwakeDurations, duration) - allKeepAwakeDurations.begin();
}

} // namespace

std::optional<MacKeepAwakeDuration> keepAwakeDuration(std::int64_t seconds) {
    const MacKeepAwakeDuration duration{seconds};
    return contains(allKeepAwakeDurations, duration) ? std::optional(duration) : std::nullopt;
}

std::string_view title(MacKeepAwakeDuration duration) {
    return std::array{"Off", "15 min", "30 min", "1 hour", "2 hours", "4 hours"}.at(indexOf(duration));
}

std::string_view shortTitle(MacKeepAwakeDuration duration) {
    return std::array{"OFF", "15M", "30M", "1H", "2H", "4H"}.at(indexOf(duration));
}

MacKeepAwakeDuration advanced(MacKeepAwakeDuration duration, std::int64_t steps) {
    constexpr std::int64_t last = allKeepAwakeDurations.size() - 1;
    return allKeepAwakeDurations[std::clamp<std::int64_t>(saturatingAdd(indexOf(duration), steps), 0, last)];
}

Json JsonCoder<MacKeepAwakeDuration>::encode(const MacKeepAwakeDuration& value, const JsonOptions&) {
    return rawValue(value);
}

MacKeepAwakeDuration JsonCoder<MacKeepAwakeDuration>::decode(const Json& json, const JsonOptions& options) {
    if (const auto duration = keepAwakeDuration(fromJson<std::int64_t>(json, options)))
        return *duration;
    coding::throwCorrupted("The number names no keep-awake duration");
}

} // namespace velk
