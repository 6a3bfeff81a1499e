#pragma once

// Small questions about elements of the Codex window. Each waits for the application.

#include "automation/accessibility_navigation.hpp"

namespace velk::codex_window {

/// Trimmed, and empty when the element has none.
std::string labelOf(const AccessibilityElement& element);
/// False when the attribute cannot be read.
bool reads(const AccessibilityElement& element, std::string_view flag, bool value = true);

} // namespace velk::codex_window
