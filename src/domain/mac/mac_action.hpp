#pragma once

#include "domain/mac/keep_awake_duration.hpp"

namespace velk {

VELK_ENUM(MacMediaCommand, previous, playPause, next);
VELK_ENUM(MacSystemCommand, lockScreen, sleepDisplay, screenshot, showDesktop, missionControl, spotlight,
          escape);
VELK_ENUM(MacWindowAction, tileLeft, tileRight, maximize, restore, minimize);
VELK_ENUM(MacJoystickDirection, up, right, down, left);
VELK_ENUM(ControllerRealtimeStream, joystick, brightness, volume);

struct MacJoystickVector {
    double x = 0;
    double y = 0;

    /// From raw stick coordinates: finite, and no longer than 1.
    static MacJoystickVector clamped(double x, double y);

    VELK_RECORD(MacJoystickVector, x, y);
};

namespace mac_joystick_action {
struct Window {
    MacWindowAction action{};
    VELK_KEYS("_0");
    VELK_CASE(Window, action);
};
struct PointerClick {
    VELK_CASE(PointerClick);
};
struct ArrowReturn {
    VELK_CASE(ArrowReturn);
};
} // namespace mac_joystick_action

using MacJoystickAction = std::variant<mac_joystick_action::Window, mac_joystick_action::PointerClick,
                                       mac_joystick_action::ArrowReturn>;

namespace controller_action {
struct LaunchOrFocus {
    std::string bundleIdentifier;
    VELK_CASE(LaunchOrFocus, bundleIdentifier);
};
struct ToggleMute {
    VELK_CASE(ToggleMute);
};
struct Media {
    MacMediaCommand command{};
    VELK_KEYS("_0");
    VELK_CASE(Media, command);
};
struct System {
    MacSystemCommand command{};
    VELK_KEYS("_0");
    VELK_CASE(System, command);
};
struct PressReturn {
    VELK_CASE(PressReturn);
};
struct TriggerSiri {
    VELK_CASE(TriggerSiri);
};
struct Joystick {
    MacJoystickAction action;
    VELK_KEYS("_0");
    VELK_CASE(Joystick, action);
};
struct SetKeepAwake {
    MacKeepAwakeDuration duration{};
    VELK_KEYS("_0");
    VELK_CASE(SetKeepAwake, duration);
};
} // namespace controller_action

using ControllerAction =
    std::variant<controller_action::LaunchOrFocus, controller_action::ToggleMute, controller_action::Media,
                 controller_action::System, controller_action::PressReturn, controller_action::TriggerSiri,
                 controller_action::Joystick, controller_action::SetKeepAwake>;

namespace realtime_input {
struct PointerVector {
    MacJoystickVector vector;
    VELK_KEYS("_0");
    VELK_CASE(PointerVector, vector);
};
struct ScrollVector {
    MacJoystickVector vector;
    VELK_KEYS("_0");
    VELK_CASE(ScrollVector, vector);
};
struct ArrowDirection {
    MacJoystickDirection direction{};
    VELK_KEYS("_0");
    VELK_CASE(ArrowDirection, direction);
};
struct JoystickRelease {
    VELK_CASE(JoystickRelease);
};
struct BrightnessDelta {
    std::int64_t steps = 0;
    VELK_KEYS("_0");
    VELK_CASE(BrightnessDelta, steps);
};
struct VolumeDelta {
    std::int64_t steps = 0;
    VELK_KEYS("_0");
    VELK_CASE(VolumeDelta, steps);
};
} // namespace realtime_input

using ControllerRealtimeInput = std::variant<realtime_input::PointerVector, realtime_input::ScrollVector,
                                             realtime_input::ArrowDirection, realtime_input::JoystickRelease,
                                             realtime_input::BrightnessDelta, realtime_input::VolumeDelta>;

ControllerRealtimeStream stream(const ControllerRealtimeInput& input);
bool isJoystickRelease(const ControllerRealtimeInput& input);

} // namespace velk
