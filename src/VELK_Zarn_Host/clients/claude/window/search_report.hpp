#pragma once

#include "automation/accessibility_semantic_finder.hpp"

namespace velk::claude {

/// The diagnostic event for a search. `found` says whether the caller got what it needed, which a match alone
/// does not.
ObservabilityEvent searchEvent(std::string_view selectorID, bool found,
                               const AccessibilitySemanticSearchResult& search);

/// Adds the cost of an earlier search to that of a later one.
void addCost(AccessibilitySearchMetrics& later, const AccessibilitySearchMetrics& earlier);

} // namespace velk::claude
