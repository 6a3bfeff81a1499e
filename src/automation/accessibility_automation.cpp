#include "automation/accessibility_automation.hpp"

#include "automation/read_only_storage.hpp"
#include "base/background.hpp"
#include "base/codec.hpp"
#include "base/limits.hpp"

#include <deque>

namespace velk {
namespace {

using enum AutomationFailure;

constexpr std::int64_t depthLimit = 32;
constexpr std::int64_t visitLimit = 10'000;
constexpr std::size_t attributeLimit = 32;
// Every value kept is a scalar, so a snapshot within its bounds stays far below the JSON reader's count of
// values and its depth: its bytes are all that its answer's reader can refuse.
static_assert(static_cast<std::size_t>(visitLimit) * (4 + attributeLimit) < JsonLimits::maximumValues);

struct Walk {
    AccessibilitySnapshot snapshot;
    std::unordered_map<UUID, AccessibilityElement> elements;
};

Json shortened(std::string text) {
    if (text.size() > AccessibilityAutomation::longestText) {
        std::size_t end = AccessibilityAutomation::longestText;
        // Back to the first byte of the character that would be cut.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    return Json(std::move(text));
}

std::optional<Json> jsonValue(const AccessibilityValue& value) {
    using Result = std::optional<Json>;
    return match(
        value, [](const std::string& text) -> Result { return shortened(text); },
        [](bool flag) -> Result { return Json(flag); },
        [](double number) { return std::isfinite(number) ? Result(number) : std::nullopt; },
        [](const AccessibilityURL& url) -> Result { return shortened(url.absoluteString); },
        [](const auto&) -> Result { return std::nullopt; });
}

std::optional<AccessibilityValue> accessibilityValue(const Json& value) {
    if (const auto flag = value.boolean())
        return *flag;
    if (const auto number = value.number())
        return *number;
    return value.string();
}

std::map<std::string, Json> readAttributes(const AccessibilityElement& element,
                                           const std::vector<std::string>& names) {
    std::map<std::string, Json> attributes;
    const auto values = element.object().read(names);
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (auto value = values[index] ? jsonValue(*values[index]) : std::nullopt)
            attributes.emplace(names[index], std::move(*value));
    }
    return attributes;
}

/// Each node is measured as it is added, written as the answer will be, so that a walk stops as soon as
/// its answer could not be sent.
Walk walkFrom(const AccessibilityElement& root, std::int64_t maximumDepth, std::int64_t maximumVisited,
              const std::vector<std::string>& attributes, std::size_t maximumResultBytes,
              const std::stop_token& stop) {
    Walk walk;
    // The largest count and flag it could end with.
    std::size_t resultBytes =
        toJson(AccessibilitySnapshot{.nodes = {}, .visitedCount = maximumVisited, .budgetExhausted = false})
            .dump()
            .size();
    std::deque<std::pair<AccessibilityElement, std::int64_t>> waiting{{root, 0}};
    // Children that found no place: the visits left are taken by those already waiting.
    bool isLeftWaiting = false;
    while (!waiting.empty() && walk.snapshot.visitedCount < maximumVisited && !stop.stop_requested()) {
        const auto [element, depth] = std::move(waiting.front());
        waiting.pop_front();

        const UUID handle = UUID::random();
        AccessibilityNode node{handle, depth, readAttributes(element, attributes)};
        resultBytes += toJson(node).dump().size() + (walk.snapshot.nodes.empty() ? 0 : 1);
        if (resultBytes > maximumResultBytes)
            throw ResultTooLargeError();
        walk.elements.emplace(handle, element);
        walk.snapshot.nodes.push_back(std::move(node));
        ++walk.snapshot.visitedCount;

        if (depth == maximumDepth)
            continue;
        // An element may list itself thousands of times: no more are read than could still be visited, and
        // one more tells whether any is left waiting.
        const auto visitsLeft = static_cast<std::size_t>(maximumVisited - walk.snapshot.visitedCount);
        const std::size_t room = visitsLeft > waiting.size() ? visitsLeft - waiting.size() : 0;
        auto children = element.object().firstChildren(room + 1).value_or(AccessibilityElements{});
        if (children.size() > room) {
            isLeftWaiting = true;
            children.resize(room, root);
        }
        for (AccessibilityElement& child : children)
            waiting.emplace_back(std::move(child), depth + 1);
    }
    walk.snapshot.budgetExhausted = !waiting.empty() || isLeftWaiting;
    return walk;
}

} // namespace

Task<AccessibilitySnapshot> AccessibilityAutomation::snapshot(ProcessID process, std::int64_t maximumDepth,
                                                              std::int64_t maximumVisited,
                                                              std::vector<std::string> attributes,
                                                              std::size_t maximumResultBytes) {
    if (!accessibility_.isTrusted())
        throw AutomationError(permissionDenied, "Accessibility permission is required");
    if (process < 1 || maximumDepth < 0 || maximumDepth > depthLimit || maximumVisited < 1 ||
        maximumVisited > visitLimit || attributes.size() > attributeLimit)
        throw AutomationError(invalidRequest, "The Accessibility snapshot bounds are invalid");

    releaseHandles();
    const auto generation = generation_;
    // A walk that nobody waits for any longer must not keep a thread, and the host's exit, waiting.
    std::stop_source abandoned;
    const ScopeExit stopWalking([&] { abandoned.request_stop(); });
    Walk walk = co_await offMain(
        [=, root = accessibility_.applicationElement(process), stop = abandoned.get_token()] {
            return walkFrom(root, maximumDepth, maximumVisited, attributes, maximumResultBytes, stop);
        });
    if (generation == generation_)
        elements_ = std::move(walk.elements);
    co_return std::move(walk.snapshot);
}

Task<> AccessibilityAutomation::performHandleAction(std::string action, UUID handle) {
    // Finding the action may outlast the request, which must then press nothing.
    std::stop_source abandoned;
    const ScopeExit stopPressing([&] { abandoned.request_stop(); });
    if (!co_await offMain([action, target = element(handle), stop = abandoned.get_token()] {
            return target.performAction(action, stop);
        }))
        throw AutomationError(verificationFailed, "Accessibility action " + action + " failed");
}

Task<> AccessibilityAutomation::setHandleAttribute(std::string attribute, Json value, UUID handle) {
    const bool isWritten =
        co_await offMain([attribute, target = element(handle), value = accessibilityValue(value)] {
            return value && target.setAttributeValue(attribute, *value);
        });
    if (!isWritten)
        throw AutomationError(verificationFailed,
                              "Accessibility attribute " + attribute + " could not be set");
}

void AccessibilityAutomation::releaseHandles() {
    elements_.clear();
    ++generation_;
}

AccessibilityElement AccessibilityAutomation::element(UUID handle) const {
    if (const auto* found = lookUp(elements_, handle))
        return *found;
    throw AutomationError(targetUnavailable, "The Accessibility handle has expired");
}

} // namespace velk
