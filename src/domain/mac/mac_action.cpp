#include "domain/mac/mac_action.hpp"

#include "base/utility.hpp"

namespace velk {

MacJoystickVector MacJoystickVector::clamped(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return {};
    const double scale = std::max(std::hypot(x, y), 1.0);
    return {x / scale, y / scale};
}

ControllerRealtimeStream stream(const ControllerRealtimeInput& input) {
    return match(
        input, [](const realtime_input::BrightnessDelta&) { return ControllerRealtimeStream::brightness; },
        [](const realtime_input::VolumeDelta&) { return ControllerRealtimeStream::volume; },
        [](const auto&) { return ControllerRealtimeStream::joystick; });
}

bool isJoystickRelease(const ControllerRealtimeInput& input) {
    return std::holds_alternative<realtime_input::JoystickRelease>(input);
}

} // namespace velk
