#pragma once

#include "platform/input_device.hpp"

#include <span>

namespace velk {

/// A key under its Mac code and its X11 one. Both name a place on the keyboard, whatever the layout.
struct KeyPosition {
    KeyCode mac;
    std::uint8_t x11;
};

/// In the order of the Mac codes.
std::span<const KeyPosition> keyPositions();

/// The X11 key for a Mac auxiliary key type.
std::optional<std::uint8_t> mediaKeyPosition(std::int32_t keyType);

} // namespace velk
