#include "automation/accessibility_semantic_finder.hpp"

#include <deque>
#include <unordered_set>

namespace velk {
namespace {

using Kind = AccessibilitySearchCardinality::Kind;
using Names = std::vector<std::string>;

/// Each name once.
Names joined(Names names, const auto& more) {
    for (const std::string& name : more) {
        if (!contains(names, name))
            names.push_back(name);
    }
    return names;
}

Names without(Names names, const Names& known) {
    std::erase_if(names, [&](const std::string& name) { return contains(known, name); });
    return names;
}

bool isValid(const AccessibilitySemanticFinder& finder) {
    return finder.selector.isValid() && finder.limits.maxDepth >= 0 && finder.limits.maxVisited >= 1 &&
           finder.prefetchMinimumDepth >= 0 && finder.cardinality.limit >= 1 &&
           !(finder.cardinality.kind == Kind::exactlyOne && finder.shouldStop);
}

class Search {
public:
    Search(const AccessibilitySemanticFinder& finder, const AccessibilityElement& root)
        : finder_(finder), selectorBatch_(finder.selector.attributeNames()) {
        // With a role to test first, most elements never need the selector's other attributes.
        if (!finder.selector.roles.empty())
            roleBatch_ = {"AXRole"};
        baseBatch_ = joined(roleBatch_, finder.prefetchAttributes);
        // Only what the first batch does not ask for: above the prefetch depth, those come one at a time.
        selectorBatch_ = without(std::move(selectorBatch_), baseBatch_);
        if (roleBatch_.empty())
            baseBatch_ = joined(baseBatch_, std::exchange(selectorBatch_, {}));
        fullBatch_ = baseBatch_;
        if (!finder.shouldDescend)
            fullBatch_ =
                joined(fullBatch_, Names{prefersVisibleChildren() ? "AXVisibleChildren" : "AXChildren"});
        enqueue(root, 0);
    }

    AccessibilitySemanticSearchResult run() && {
        AccessibilitySearchMetrics metrics;
        for (bool goesOn = true;
             goesOn && !waiting_.empty() && metrics.visitedCount < finder_.limits.maxVisited;) {
            auto [element, depth] = std::move(waiting_.front());
            waiting_.pop_front();
            visited_ = ++metrics.visitedCount;
            AccessibilitySemanticNode node(std::move(element), counter_);
            goesOn = examine(node, depth);
        }
        metrics.budgetExhausted =
            (!waiting_.empty() || isLeftWaiting_) && metrics.visitedCount >= finder_.limits.maxVisited;
        metrics.attributeReadCount = counter_.attributeReads;
        metrics.attributeFailureCount = counter_.attributeFailures;
        const auto ending = outcome(metrics.budgetExhausted);
        return {std::move(matches_), ending, metrics};
    }

private:
    bool prefersVisibleChildren() const {
        return finder_.childrenPolicy == AccessibilityChildrenPolicy::visiblePreferred;
    }
    bool hasAllMatches() const { return std::ssize(matches_) >= finder_.cardinality.limit; }

    /// No more wait than could still be visited: an element may list thousands of children.
    void enqueue(const AccessibilityElement& element, std::int64_t depth) {
        if (seen_.contains(element))
            return;
        if (std::ssize(waiting_) >= finder_.limits.maxVisited - visited_) {
            isLeftWaiting_ = true;
            return;
        }
        seen_.insert(element);
        waiting_.emplace_back(element, depth);
    }

    /// False when the search is over.
    bool examine(AccessibilitySemanticNode& node, std::int64_t depth) {
        const bool isAtDepthLimit = depth >= finder_.limits.maxDepth;
        if (depth < finder_.prefetchMinimumDepth)
            node.prefetch(roleBatch_);
        else
            node.prefetch(isAtDepthLimit ? baseBatch_ : fullBatch_);

        if (isMatch(node))
            matches_.push_back(node.element());
        if (hasAllMatches() || (finder_.shouldStop && finder_.shouldStop(node, matches_.size())))
            return false;

        if (!isAtDepthLimit && (!finder_.shouldDescend || finder_.shouldDescend(node, depth))) {
            for (const AccessibilityElement& child : childrenOf(node))
                enqueue(child, depth + 1);
        }
        return true;
    }

    bool isMatch(AccessibilitySemanticNode& node) const {
        if (!finder_.selector.matchesRole(node))
            return false;
        node.prefetch(selectorBatch_);
        return finder_.selector.matches(node) && (!finder_.accept || finder_.accept(node));
    }

    AccessibilityElements childrenOf(AccessibilitySemanticNode& node) const {
        if (auto visible = prefersVisibleChildren() ? node.elements("AXVisibleChildren") : std::nullopt)
            return std::move(*visible);
        return node.elements("AXChildren").value_or(AccessibilityElements{});
    }

    AccessibilitySearchOutcome outcome(bool isBudgetSpent) const {
        using enum AccessibilitySearchOutcome;
        if (hasAllMatches() && finder_.cardinality.kind != Kind::upTo)
            return finder_.cardinality.kind == Kind::first ? matched : ambiguous;
        if (isBudgetSpent)
            return budgetExhausted;
        return matches_.empty() ? noMatch : matched;
    }

    const AccessibilitySemanticFinder& finder_;
    Names selectorBatch_;
    Names roleBatch_;
    Names baseBatch_;
    Names fullBatch_;
    AccessibilitySearchCounter counter_;
    std::deque<std::pair<AccessibilityElement, std::int64_t>> waiting_;
    std::unordered_set<AccessibilityElement> seen_;
    std::int64_t visited_ = 0;
    /// Children found no place in the queue.
    bool isLeftWaiting_ = false;
    AccessibilityElements matches_;
};

} // namespace

std::optional<AccessibilityElement> AccessibilitySemanticSearchResult::firstMatch() const {
    return matches.empty() ? std::nullopt : std::optional(matches.front());
}

ObservabilityAccessibilityMetrics
AccessibilitySemanticSearchResult::observabilityMetrics(ObservabilityIdentifier selectorID) const {
    return {
        std::move(selectorID),         rawValue(outcome), metrics.visitedCount,   metrics.attributeReadCount,
        metrics.attributeFailureCount, metrics.attempts,  metrics.budgetExhausted};
}

AccessibilitySemanticSearchResult
AccessibilitySemanticFinder::find(const std::optional<AccessibilityElement>& root) const {
    const Instant start = std::chrono::steady_clock::now();
    AccessibilitySemanticSearchResult result;
    if (!isValid(*this))
        result.outcome = AccessibilitySearchOutcome::invalidSelector;
    else if (!root)
        result.outcome = AccessibilitySearchOutcome::rootUnavailable;
    else
        result = Search(*this, *root).run();

    const Duration elapsed = std::chrono::steady_clock::now() - start;
    result.metrics.elapsedNanoseconds = static_cast<std::uint64_t>(elapsed.count());
    return result;
}

} // namespace velk
