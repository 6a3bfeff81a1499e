#include "domain/board/control.hpp"

#include "domain/case_value.hpp"

#include <fmt/core.h>

namespace velk {

ControlType type(ControlID control) {
    switch (control) {
    case ControlID::wide0:
        return ControlType::wideBar;
    case ControlID::dial0:
        return ControlType::dial;
    case ControlID::joystick0:
        return ControlType::joystick;
    case ControlID::touch0:
        return ControlType::touchPanel;
    default:
        return control < ControlID::command0 ? ControlType::acrylicKey : ControlType::commandKey;
    }
}

ControlFootprint footprint(ControlID control) {
    return control == ControlID::wide0 ? ControlFootprint::wide() : ControlFootprint::single();
}

std::optional<int> ordinal(ControlID control) {
    switch (type(control)) {
    case ControlType::acrylicKey:
        return static_cast<int>(control);
    case ControlType::commandKey:
        return static_cast<int>(control) - static_cast<int>(ControlID::command0);
    default:
        return std::nullopt;
    }
}

std::string accessibilityName(ControlID control) {
    constexpr std::array names{"Acrylic key", "Command key", "Wide bar", "Dial", "Joystick", "Touch panel"};
    const std::string name = caseValue(type(control), names);
    const auto position = ordinal(control);
    return position ? fmt::format("{} {}", name, *position + 1) : name;
}

std::string_view title(JoystickDirection direction) {
    return caseValue(direction, std::array{"Up", "Right", "Down", "Left", "Press"});
}

std::optional<std::string_view> defaultCommandID(JoystickDirection direction) {
    constexpr std::array<std::optional<std::string_view>, 5> commands{
        "composer.togglePlanMode", "navigateForward", "toggleSidebar", "navigateBack", std::nullopt};
    return caseValue(direction, commands);
}

} // namespace velk
