#pragma once

#include "automation/automation_error.hpp"
#include "base/json.hpp"
#include "base/task.hpp"
#include "base/uuid.hpp"
#include "platform/accessibility.hpp"

#include <unordered_map>

namespace velk {

struct AccessibilityNode {
    /// The element's handle.
    UUID id;
    std::int64_t depth = 0;
    std::map<std::string, Json> attributes;
    VELK_RECORD(AccessibilityNode, id, depth, attributes);
};

struct AccessibilitySnapshot {
    /// Breadth first.
    std::vector<AccessibilityNode> nodes;
    std::int64_t visitedCount = 0;
    bool budgetExhausted = false;
    VELK_RECORD(AccessibilitySnapshot, nodes, visitedCount, budgetExhausted);
};

/// Lets one adapter see and operate other applications through handles, which last until its next snapshot.
/// Operations throw `AutomationError`.
class AccessibilityAutomation : Pinned {
public:
    explicit AccessibilityAutomation(Accessibility& accessibility) : accessibility_(accessibility) {}

    /// A text value longer than this is cut at a character's end: one document must not fill every answer.
    /// Even written with every byte escaped, it takes well under an answer's room.
    static constexpr std::size_t longestText = 64 << 10;

    /// Past `maximumResultBytes` as written, stops reading and throws `ResultTooLargeError`.
    Task<AccessibilitySnapshot> snapshot(ProcessID process, std::int64_t maximumDepth,
                                         std::int64_t maximumVisited, std::vector<std::string> attributes,
                                         std::size_t maximumResultBytes = SIZE_MAX);
    Task<> performHandleAction(std::string action, UUID handle);
    Task<> setHandleAttribute(std::string attribute, Json value, UUID handle);
    void releaseHandles();

private:
    AccessibilityElement element(UUID handle) const;

    Accessibility& accessibility_;
    std::unordered_map<UUID, AccessibilityElement> elements_;
    /// Tells a walk that its handles have expired while it ran.
    std::uint64_t generation_ = 0;
};

} // namespace velk
