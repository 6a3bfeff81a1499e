#pragma once

#include "VELK_Zarn_Host/clients/claude/window/elements.hpp"

namespace velk::claude {

/// Marks what Claude shows in a menu but will not let the user choose.
inline constexpr std::string_view usageCreditsNotice = "requires usage credits";

struct ClaudeMenuOption {
    std::string title;
    Element element;
    bool isSelected = false;
};
using MenuOptions = std::vector<ClaudeMenuOption>;

/// The menu that holds the keyboard focus.
std::optional<Element> openMenu(const Element& application);

/// What can be chosen at and below the roots, each title once.
MenuOptions menuOptionsFromRoots(const AccessibilityElements& roots);
/// The titles that a pop-up and the open menu offer, for the catalogs.
std::vector<std::string> menuTitles(const std::optional<Element>& popup, const Element& application);

/// Null when no title equals this one, case and spacing aside.
const ClaudeMenuOption* optionTitled(const MenuOptions& options, std::string_view title);

} // namespace velk::claude
