#pragma once

#include "base/time.hpp"

/// The timing of streamed input, on which both ends agree. A `kind` is 0 to 3.
namespace velk::ControllerRealtimePolicy {

inline constexpr Duration standardInterval = 33ms;
inline constexpr Duration fastInterval = 16ms;
inline constexpr Duration longInterval = 1s;
inline constexpr double negligibleThreshold = 0.25;
inline constexpr double coarseNegligibleThreshold = 2;
inline constexpr Duration remoteInputTimeout = 3s;
inline constexpr Duration joystickInputTimeout = 150ms;

constexpr Duration sendInterval(int kind) {
    return kind % 2 == 0 ? fastInterval : standardInterval;
}

constexpr bool isNegligible(double value, int kind) {
    return value <= (kind == 3 ? coarseNegligibleThreshold : negligibleThreshold);
}

} // namespace velk::ControllerRealtimePolicy
