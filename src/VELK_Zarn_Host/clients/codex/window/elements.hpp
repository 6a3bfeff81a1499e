#pragma once

// Small questions about elements of the Codex window. Each waits for the application.

#include "platform/accessibility.hpp"

#include <functional>

namespace velk::codex_window {

/// The focused window, else the main one.
std::optional<AccessibilityElement> frontWindow(const AccessibilityElement& application);
std::optional<AccessibilityElement> parentOf(const AccessibilityElement& element);
/// The first that passes among the focused element and its ancestors, `limit` elements in all.
std::optional<AccessibilityElement>
findAroundFocus(const AccessibilityElement& application, int limit,
                const std::function<bool(const AccessibilityElement&)>& passes);

std::string roleOf(const AccessibilityElement& element);
/// Trimmed, and empty when the element has none.
std::string labelOf(const AccessibilityElement& element);
/// False when the attribute cannot be read.
bool reads(const AccessibilityElement& element, std::string_view flag, bool value = true);

} // namespace velk::codex_window
