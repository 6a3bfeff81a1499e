#include "base/time.hpp"

#include "base/regex.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <cmath>

namespace velk {

Duration fromSeconds(double seconds) {
    constexpr double century = 100 * 365.25 * 86'400;
    return std::isnan(seconds) ? 0ns : Duration(std::llround(std::clamp(seconds, -century, century) * 1e9));
}

std::optional<Date> Date::parseISO8601(std::string_view source) {
    static const Regex form(R"(\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([01][0-9]|2[0-3]):([0-5][0-9]):)"
                            R"(((?:[0-5][0-9]|60)(?:\.[0-9]+)?)(?:Z|([+-])([0-9]{2}):?([0-9]{2}))\z)");
    const auto groups = form.search(source);
    if (!groups)
        return std::nullopt;
    const auto field = [&](std::size_t index) {
        return static_cast<int>(text::parseInteger((*groups)[index]).value_or(0));
    };

    const auto day = std::chrono::year(field(1)) / field(2) / field(3);
    if (!day.ok())
        return std::nullopt;
    const auto offset = ((*groups)[7] == "-" ? -1 : 1) * (field(8) * 1h + field(9) * 1min);
    const auto minute =
        std::chrono::sys_days(day).time_since_epoch() + field(4) * 1h + field(5) * 1min - offset;
    return Date{text::parseDouble((*groups)[6]).value_or(0)} + minute;
}

} // namespace velk
