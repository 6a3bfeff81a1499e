#pragma once

#include "base/utility.hpp"
#include "domain/board/control.hpp"

#include <variant>

namespace velk {

namespace control_input {
struct Activate {
    bool operator==(const Activate&) const = default;
};
struct Press {
    bool operator==(const Press&) const = default;
};
struct Release {
    bool operator==(const Release&) const = default;
};
struct DoubleTap {
    bool operator==(const DoubleTap&) const = default;
};
struct Turn {
    std::int64_t detents = 0;
    bool operator==(const Turn&) const = default;
};
struct LongPress {
    bool operator==(const LongPress&) const = default;
};
struct Joystick {
    JoystickDirection direction{};
    bool operator==(const Joystick&) const = default;
};
struct JoystickMove {
    double x = 0;
    double y = 0;
    bool operator==(const JoystickMove&) const = default;
};
struct JoystickRelease {
    bool operator==(const JoystickRelease&) const = default;
};
struct JoystickCenterPress {
    bool operator==(const JoystickCenterPress&) const = default;
};
struct Swipe {
    std::int64_t delta = 0;
    bool operator==(const Swipe&) const = default;
};
} // namespace control_input

using ControlInput =
    std::variant<control_input::Activate, control_input::Press, control_input::Release,
                 control_input::DoubleTap, control_input::Turn, control_input::LongPress,
                 control_input::Joystick, control_input::JoystickMove, control_input::JoystickRelease,
                 control_input::JoystickCenterPress, control_input::Swipe>;

} // namespace velk

/// Over the case and its payload, as equality sees them: 0.0 and -0.0 hash alike.
template <>
struct std::hash<velk::ControlInput> {
    std::size_t operator()(const velk::ControlInput& input) const noexcept {
        using namespace velk::control_input;
        std::size_t seed = input.index();
        velk::match(
            input, [&](const Turn& turn) { velk::hashCombine(seed, turn.detents); },
            [&](const Joystick& joystick) { velk::hashCombine(seed, joystick.direction); },
            [&](const JoystickMove& move) {
                velk::hashCombine(seed, move.x == 0 ? 0.0 : move.x);
                velk::hashCombine(seed, move.y == 0 ? 0.0 : move.y);
            },
            [&](const Swipe& swipe) { velk::hashCombine(seed, swipe.delta); }, [](const auto&) {});
        return seed;
    }
};
