#pragma once

#include "platform/accessibility.hpp"

namespace velk {

struct ComposerNavigationTarget {
    std::string id;
    std::string title;
    AccessibilityElement element;
};
using ComposerNavigationTargets = std::vector<ComposerNavigationTarget>;

inline constexpr std::string_view reasoningControlID = "reasoning";

// Both wait for the application.

/// The buttons and menus under the composer's nearest ancestor that has any, except Send and Stop.
ComposerNavigationTargets collectNavigationTargets(const AccessibilityElement& composer);
/// The same targets under their present titles, or none if one of them is no longer usable.
ComposerNavigationTargets revalidated(ComposerNavigationTargets targets);

} // namespace velk
