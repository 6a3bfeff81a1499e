#pragma once

#include "domain/board/control_input.hpp"
#include "domain/mac/mac_action.hpp"

namespace velk {

VELK_ENUM(MacJoystickMode, windowManagement, pointer, scroll, arrowKeys);
VELK_ENUM(ClientJoystickMode, commands, pointer, scroll);

std::string_view title(MacJoystickMode mode);
std::string_view symbol(MacJoystickMode mode);
std::string_view detailText(MacJoystickMode mode);

std::string_view title(ClientJoystickMode mode);
std::string_view symbol(ClientJoystickMode mode);
std::string_view detailText(ClientJoystickMode mode);
bool usesContinuousInput(ClientJoystickMode mode);

/// What the joystick of a client's board asks of the Mac.
namespace ClientJoystickRouting {

std::optional<ControllerRealtimeInput> realtimeInput(const ControlInput& input, ClientJoystickMode mode);
std::optional<ControllerAction> command(const ControlInput& input, ClientJoystickMode mode);

} // namespace ClientJoystickRouting

} // namespace velk
