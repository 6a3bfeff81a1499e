#pragma once

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "platform/input_device.hpp"

/// Claude Desktop's keyboard shortcuts.
namespace velk::claude::shortcut {

/// Closes what is open; with nothing open it declines a request or ends a voice chat.
inline constexpr InjectedKeyStroke escape{.keyCode = key_code::escape};
inline constexpr InjectedKeyStroke submit{.keyCode = key_code::return_};
inline constexpr InjectedKeyStroke approve{.keyCode = key_code::return_, .command = true};
inline constexpr InjectedKeyStroke nextTask{.keyCode = key_code::tab, .control = true};
inline constexpr InjectedKeyStroke previousTask{.keyCode = key_code::tab, .control = true, .shift = true};

// The keys I, E and M.
inline constexpr InjectedKeyStroke modelMenu{.keyCode = 34, .command = true, .shift = true};
inline constexpr InjectedKeyStroke effortMenu{.keyCode = 14, .command = true, .shift = true};
inline constexpr InjectedKeyStroke permissionMenu{.keyCode = 46, .command = true, .shift = true};

constexpr InjectedKeyStroke sidebarSlot(std::size_t index) {
    constexpr std::array<KeyCode, slotCount> digits{18, 19, 20, 21, 23, 22};
    return {.keyCode = digits.at(index), .command = true};
}

} // namespace velk::claude::shortcut
