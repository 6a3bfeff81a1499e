#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

using namespace std::chrono_literals;

using Duration = std::chrono::nanoseconds;
/// A point on the monotonic clock. Every interval is measured between these.
using Instant = std::chrono::steady_clock::time_point;

/// Stops at a century either way, so that outside values cannot overflow an `Instant`.
Duration fromSeconds(double seconds);

constexpr double toSeconds(Duration duration) {
    return std::chrono::duration<double>(duration).count();
}
constexpr std::int64_t toMilliseconds(Duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

/// A point on the wall clock. A double, because peers send dates that `system_clock` cannot hold.
struct Date {
    double secondsSince1970 = 0;

    static constexpr double secondsFrom1970To2001 = 978'307'200;

    static constexpr Date distantPast() { return {-62'135'769'600}; }
    static constexpr Date fromMillisecondsSince1970(double value) { return {value / 1000}; }
    static constexpr Date fromSecondsSince2001(double value) { return {value + secondsFrom1970To2001}; }
    /// Reads "2026-01-02T03:04:05", an optional fraction, and "Z" or an offset.
    static std::optional<Date> parseISO8601(std::string_view text);

    constexpr double millisecondsSince1970() const { return secondsSince1970 * 1000; }
    constexpr double secondsSince2001() const { return secondsSince1970 - secondsFrom1970To2001; }
    constexpr double secondsSince(Date earlier) const { return secondsSince1970 - earlier.secondsSince1970; }

    friend constexpr Date operator+(Date date, std::chrono::duration<double> interval) {
        return {date.secondsSince1970 + interval.count()};
    }
    friend constexpr Date operator-(Date date, std::chrono::duration<double> interval) {
        return date + -interval;
    }
    friend constexpr auto operator<=>(Date, Date) = default;
};

class Clock {
public:
    virtual ~Clock() = default;

    /// The wall clock, which may step. Any thread.
    virtual Date date() const = 0;
    /// The monotonic clock. Any thread.
    virtual Instant now() const = 0;
};

} // namespace velk
