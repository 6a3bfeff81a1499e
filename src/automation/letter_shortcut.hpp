#pragma once

#include "platform/input_device.hpp"

namespace velk {

/// Key codes are positions on a US keyboard, but applications know a shortcut by its letter: on a Dvorak
/// layout, the position of V would give Command-K. This moves a letter's stroke to the key that types the
/// letter now. Any other stroke stays as it is, and so does a letter that the layout lacks.
InjectedKeyStroke onCurrentLayout(InjectedKeyStroke shortcut, InputDevice& keyboard);

} // namespace velk
