#pragma once

// Finding one's way in another application's tree without a search. Each call waits for the application.

#include "platform/accessibility.hpp"

#include <functional>

namespace velk {

/// Empty when it cannot be read.
std::string roleOf(const AccessibilityElement& element);
std::optional<AccessibilityElement> parentOf(const AccessibilityElement& element);

/// The focused window, else the main one.
std::optional<AccessibilityElement> frontWindow(const AccessibilityElement& application);
std::optional<AccessibilityElement> focusedElement(const AccessibilityElement& application);

/// The first of `start` and its ancestors that passes, out of at most `limit` and none above `last`.
std::optional<AccessibilityElement>
nearestAncestor(std::optional<AccessibilityElement> start, int limit,
                const std::function<bool(const AccessibilityElement&)>& passes,
                const std::optional<AccessibilityElement>& last = std::nullopt);

} // namespace velk
