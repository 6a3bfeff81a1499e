#pragma once

#include "platform/input_device.hpp"

namespace velk {

/// The stroke for a text such as "CmdOrCtrl+Alt+P" on the keyboard's current layout.
std::optional<InjectedKeyStroke> parseAccelerator(std::string_view accelerator, InputDevice& keyboard);

/// Equal for accelerators that collide, however they are spelt.
std::string canonicalAccelerator(std::string_view accelerator, InputDevice& keyboard);

} // namespace velk
