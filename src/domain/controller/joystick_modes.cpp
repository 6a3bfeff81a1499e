#include "domain/controller/joystick_modes.hpp"

#include "domain/case_value.hpp"

namespace velk {
namespace {

struct ModeTexts {
    std::string_view title, symbol, detail;
};

constexpr ModeTexts scrollTexts{"Scroll", "scroll", "Scroll smoothly in any direction; release to stop."};

constexpr std::array<ModeTexts, 4> macTexts{{
    {"Window Management", "rectangle.split.2x1", "Tile, maximize, restore, or minimize the focused window."},
    {"Pointer", "cursorarrow.motionlines", "Move the pointer proportionally; press the center to click."},
    scrollTexts,
    {"Arrow Keys", "arrow.up.and.down.and.arrow.left.and.right",
     "Hold a direction to repeat it; press the center for Return."},
}};

constexpr std::array<ModeTexts, 3> clientTexts{{
    {"Commands", "circle.grid.cross", "Run the commands assigned to each joystick direction."},
    {"Pointer", "cursorarrow.motionlines", "Move the Mac pointer proportionally; press the center to click."},
    scrollTexts,
}};

} // namespace

std::string_view title(MacJoystickMode mode) {
    return caseValue(mode, macTexts).title;
}

std::string_view symbol(MacJoystickMode mode) {
    return caseValue(mode, macTexts).symbol;
}

std::string_view detailText(MacJoystickMode mode) {
    return caseValue(mode, macTexts).detail;
}

std::string_view title(ClientJoystickMode mode) {
    return caseValue(mode, clientTexts).title;
}

std::string_view symbol(ClientJoystickMode mode) {
    return caseValue(mode, clientTexts).symbol;
}

std::string_view detailText(ClientJoystickMode mode) {
    return caseValue(mode, clientTexts).detail;
}

bool usesContinuousInput(ClientJoystickMode mode) {
    return mode != ClientJoystickMode::commands;
}

std::optional<ControllerRealtimeInput> ClientJoystickRouting::realtimeInput(const ControlInput& input,
                                                                            ClientJoystickMode mode) {
    if (!usesContinuousInput(mode))
        return std::nullopt;
    if (std::holds_alternative<control_input::JoystickRelease>(input))
        return realtime_input::JoystickRelease{};
    const auto* move = std::get_if<control_input::JoystickMove>(&input);
    if (!move)
        return std::nullopt;
    const auto vector = MacJoystickVector::clamped(move->x, move->y);
    if (mode == ClientJoystickMode::pointer)
        return realtime_input::PointerVector{vector};
    return realtime_input::ScrollVector{vector};
}

std::optional<ControllerAction> ClientJoystickRouting::command(const ControlInput& input,
                                                               ClientJoystickMode mode) {
    if (mode == ClientJoystickMode::pointer &&
        std::holds_alternative<control_input::JoystickCenterPress>(input))
        return controller_action::Joystick{mac_joystick_action::PointerClick{}};
    return std::nullopt;
}

} // namespace velk
