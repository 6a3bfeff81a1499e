#include "automation/accessibility_automation.hpp"

#include "base/background.hpp"

#include <deque>

namespace velk {
namespace {

using enum AutomationFailure;

constexpr std::int64_t depthLimit = 32;
constexpr std::int64_t visitLimit = 10'000;
constexpr std::size_t attributeLimit = 32;

struct Walk {
    AccessibilitySnapshot snapshot;
    std::unordered_map<UUID, AccessibilityElement> elements;
};

std::optional<Json> jsonValue(const AccessibilityValue& value) {
    using Result = std::optional<Json>;
    return match(
        value, [](const std::string& text) -> Result { return Json(text); },
        [](bool flag) -> Result { return Json(flag); },
        [](double number) { return std::isfinite(number) ? Result(number) : std::nullopt; },
        [](const AccessibilityURL& url) -> Result { return Json(url.absoluteString); },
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

Walk walkFrom(const AccessibilityElement& root, std::int64_t maximumDepth, std::int64_t maximumVisited,
              const std::vector<std::string>& attributes, const std::stop_token& stop) {
    Walk walk;
    std::deque<std::pair<AccessibilityElement, std::int64_t>> waiting{{root, 0}};
    while (!waiting.empty() && walk.snapshot.visitedCount < maximumVisited && !stop.stop_requested()) {
        const auto [element, depth] = std::move(waiting.front());
        waiting.pop_front();

        const UUID handle = UUID::random();
        walk.elements.emplace(handle, element);
        walk.snapshot.nodes.push_back({handle, depth, readAttributes(element, attributes)});
        ++walk.snapshot.visitedCount;

        if (depth == maximumDepth)
            continue;
        const auto children = element.attributeValue<AccessibilityElements>("AXChildren");
        for (const AccessibilityElement& child : children.value_or(AccessibilityElements{}))
            waiting.emplace_back(child, depth + 1);
    }
    walk.snapshot.budgetExhausted = !waiting.empty();
    return walk;
}

} // namespace

Task<AccessibilitySnapshot> AccessibilityAutomation::snapshot(ProcessID process, std::int64_t maximumDepth,
                                                              std::int64_t maximumVisited,
                                                              std::vector<std::string> attributes) {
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
            return walkFrom(root, maximumDepth, maximumVisited, attributes, stop);
        });
    if (generation == generation_)
        elements_ = std::move(walk.elements);
    co_return std::move(walk.snapshot);
}

Task<> AccessibilityAutomation::performHandleAction(std::string action, UUID handle) {
    if (!co_await offMain([action, target = element(handle)] { return target.performAction(action); }))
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
