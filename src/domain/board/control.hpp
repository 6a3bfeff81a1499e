#pragma once

#include "base/describe.hpp"
#include "base/hash.hpp"

#include <cstdint>
#include <string>

namespace velk {

VELK_ENUM(ControlType, acrylicKey, commandKey, wideBar, dial, joystick, touchPanel);

/// The fifteen controls of the board.
VELK_ENUM(ControlID, acrylic0, acrylic1, acrylic2, acrylic3, acrylic4, acrylic5, command0, command1, command2,
          command3, command4, wide0, dial0, joystick0, touch0);

/// A size in grid cells.
struct ControlFootprint {
    std::int64_t columns = 1;
    std::int64_t rows = 1;

    static constexpr ControlFootprint single() { return {1, 1}; }
    static constexpr ControlFootprint wide() { return {2, 1}; }

    VELK_RECORD(ControlFootprint, columns, rows);
};

/// The top left cell of a control, counted from 0.
struct ControlPlacement {
    ControlID controlID{};
    std::int64_t row = 0;
    std::int64_t column = 0;
    VELK_RECORD(ControlPlacement, controlID, row, column);
};

ControlType type(ControlID control);
ControlFootprint footprint(ControlID control);
/// The position of a key within its group.
std::optional<int> ordinal(ControlID control);
std::string accessibilityName(ControlID control);

VELK_ENUM(JoystickDirection, up, right, down, left, press);

std::string_view title(JoystickDirection direction);
/// The behaviour that a direction runs when nothing else is assigned.
std::optional<std::string_view> defaultCommandID(JoystickDirection direction);

} // namespace velk

template <>
struct std::hash<velk::ControlFootprint> : velk::RecordHash<velk::ControlFootprint> {};
template <>
struct std::hash<velk::ControlPlacement> : velk::RecordHash<velk::ControlPlacement> {};
