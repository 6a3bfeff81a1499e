#pragma once

#include "automation/accessibility_semantic_selector.hpp"
#include "observability/event.hpp"

#include <functional>

namespace velk {

struct AccessibilitySearchLimits {
    /// The root is at depth 0.
    std::int64_t maxDepth = 0;
    std::int64_t maxVisited = 0;
};

struct AccessibilitySearchCardinality {
    enum class Kind { upTo, first, exactlyOne };

    Kind kind = Kind::first;
    /// The search stops at this many matches.
    std::int64_t limit = 1;

    static constexpr AccessibilitySearchCardinality upTo(std::int64_t count) { return {Kind::upTo, count}; }
    static constexpr AccessibilitySearchCardinality first() { return {Kind::first, 1}; }
    static constexpr AccessibilitySearchCardinality exactlyOne() { return {Kind::exactlyOne, 2}; }
};

enum class AccessibilityChildrenPolicy { all, visiblePreferred };

VELK_ENUM(AccessibilitySearchOutcome, matched, noMatch, ambiguous, budgetExhausted, invalidSelector,
          rootUnavailable);

struct AccessibilitySearchMetrics {
    std::uint64_t elapsedNanoseconds = 0;
    std::int64_t visitedCount = 0;
    std::int64_t attributeReadCount = 0;
    std::int64_t attributeFailureCount = 0;
    std::int64_t attempts = 1;
    bool budgetExhausted = false;

    std::int64_t elapsedMilliseconds() const {
        return static_cast<std::int64_t>(elapsedNanoseconds / 1'000'000);
    }
    friend bool operator==(const AccessibilitySearchMetrics&, const AccessibilitySearchMetrics&) = default;
};

struct AccessibilitySemanticSearchResult {
    /// Breadth first.
    AccessibilityElements matches;
    AccessibilitySearchOutcome outcome = AccessibilitySearchOutcome::noMatch;
    AccessibilitySearchMetrics metrics;

    std::optional<AccessibilityElement> firstMatch() const;
    /// The metrics as a diagnostic event carries them.
    ObservabilityAccessibilityMetrics observabilityMetrics(ObservabilityIdentifier selectorID) const;
};

/// A bounded, breadth-first search that only reads. It waits for the application: run it off the main thread.
///
///     const AccessibilitySemanticFinder buttons{.selector = {.roles = {"AXButton"}}, .limits = {12, 512}};
///     const auto button = buttons.find(window).firstMatch();
struct AccessibilitySemanticFinder {
    AccessibilitySemanticSelector selector;
    AccessibilitySearchLimits limits;
    AccessibilitySearchCardinality cardinality;
    AccessibilityChildrenPolicy childrenPolicy = AccessibilityChildrenPolicy::all;
    /// What the predicates will read, to be fetched with each element's first batch from the given depth on.
    std::set<std::string> prefetchAttributes;
    std::int64_t prefetchMinimumDepth = 0;
    std::function<bool(AccessibilitySemanticNode&, std::int64_t depth)> shouldDescend;
    std::function<bool(AccessibilitySemanticNode&, std::size_t matchCount)> shouldStop;
    /// Asked only about elements that the selector matches.
    std::function<bool(AccessibilitySemanticNode&)> accept;

    AccessibilitySemanticSearchResult find(const std::optional<AccessibilityElement>& root) const;
};

} // namespace velk
