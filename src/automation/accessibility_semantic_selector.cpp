#include "automation/accessibility_semantic_selector.hpp"

#include "base/composed_text.hpp"
#include "base/text.hpp"

namespace velk {
namespace {

using namespace accessibility_constraint;

constexpr std::pair<std::optional<bool> AccessibilitySemanticSelector::*, std::string_view>
    stateAttributes[] = {
        {&AccessibilitySemanticSelector::enabled, "AXEnabled"},
        {&AccessibilitySemanticSelector::hidden, "AXHidden"},
        {&AccessibilitySemanticSelector::focused, "AXFocused"},
};

/// A precomposed letter and its decomposed form come out the same.
std::string comparable(std::string_view text) {
    return text::composed(normalizedText(text));
}

std::string composedLabel(const AccessibilityLabelQuery& query, AccessibilitySemanticNode& node) {
    std::vector<std::string> parts;
    for (auto& value : node.values(query.attributes)) {
        if (value && !text::trimmed(*value).empty())
            parts.push_back(std::move(*value));
    }
    if (query.composition == AccessibilityLabelComposition::firstNonEmpty)
        parts.resize(1);
    return text::join(parts, " ");
}

bool isValidRange(std::optional<double> minimum, std::optional<double> maximum) {
    const auto isValidBound = [](std::optional<double> bound) {
        return !bound || (std::isfinite(*bound) && *bound >= 0);
    };
    return isValidBound(minimum) && isValidBound(maximum) && (!minimum || !maximum || *minimum <= *maximum);
}

bool isInRange(double length, std::optional<double> minimum, std::optional<double> maximum) {
    return length >= minimum.value_or(length) && length <= maximum.value_or(length);
}

bool satisfies(AccessibilitySemanticNode& node, const AccessibilityAttributeConstraint& constraint) {
    return match(
        constraint,
        [&](const String& string) { return string.match.matches(node.value(string.name).value_or("")); },
        [&](const Bool& flag) { return node.boolValue(flag.name) == flag.equals; },
        [&](const BoolNot& flag) { return node.boolValue(flag.name) != flag.value; },
        [&](const Present& present) { return node.hasValue(present.name); },
        [&](const Settable& settable) { return node.isSettable(settable.name) == settable.equals; },
        [&](const Frame& bounds) {
            const auto frame = node.frame();
            return frame && (!bounds.intersects || frame->intersects(*bounds.intersects)) &&
                   isInRange(frame->width, bounds.minimumWidth, bounds.maximumWidth) &&
                   isInRange(frame->height, bounds.minimumHeight, bounds.maximumHeight);
        });
}

} // namespace

std::string normalizedText(std::string_view text) {
    return text::join(text::words(text::lowercased(text)), " ");
}

AccessibilityStringMatch::AccessibilityStringMatch(const std::vector<std::string>& patterns, bool isWhole)
    : isWhole_(isWhole) {
    std::ranges::transform(patterns, std::back_inserter(patterns_), comparable);
}

bool AccessibilityStringMatch::isValid() const {
    return !patterns_.empty() && !velk::contains(patterns_, "");
}

bool AccessibilityStringMatch::matches(std::string_view candidate) const {
    const std::string text = comparable(candidate);
    return std::ranges::any_of(patterns_, [&](const std::string& pattern) {
        return isWhole_ ? text == pattern : text::contains(text, pattern);
    });
}

bool AccessibilityLabelQuery::isValid() const {
    return match.isValid() && !attributes.empty() && !contains(attributes, "");
}

bool AccessibilityFrameConstraint::isValid() const {
    return isValidRange(minimumWidth, maximumWidth) && isValidRange(minimumHeight, maximumHeight);
}

bool isValid(const AccessibilityAttributeConstraint& constraint) {
    return match(
        constraint, [](const String& string) { return !string.name.empty() && string.match.isValid(); },
        [](const Frame& frame) { return frame.isValid(); },
        [](const auto& named) { return !named.name.empty(); });
}

bool AccessibilitySemanticSelector::isValid() const {
    if (roles.contains("") || requiredActions.contains("") || anyActions.contains(""))
        return false;
    if (label && !label->isValid())
        return false;
    const auto isValidConstraint = [](const AccessibilityAttributeConstraint& constraint) {
        return velk::isValid(constraint);
    };
    return (!identifier || identifier->isValid()) && std::ranges::all_of(constraints, isValidConstraint);
}

std::vector<std::string> AccessibilitySemanticSelector::attributeNames() const {
    std::vector<std::string> names;
    const auto add = [&](std::string_view name) {
        if (!contains(names, name))
            names.emplace_back(name);
    };

    if (label)
        std::ranges::for_each(label->attributes, add);
    if (identifier)
        add("AXIdentifier");
    for (const auto& [state, name] : stateAttributes) {
        if ((this->*state).has_value())
            add(name);
    }
    for (const auto& constraint : constraints) {
        match(
            constraint, [](const Settable&) {},
            [&](const Frame&) {
                add("AXPosition");
                add("AXSize");
            },
            [&](const auto& named) { add(named.name); });
    }
    return names;
}

bool AccessibilitySemanticSelector::matchesRole(AccessibilitySemanticNode& node) const {
    return roles.empty() || roles.contains(node.value("AXRole").value_or(""));
}

bool AccessibilitySemanticSelector::matches(AccessibilitySemanticNode& node) const {
    if (!matchesRole(node) || (label && !label->match.matches(composedLabel(*label, node))))
        return false;
    if (identifier && !identifier->matches(node.value("AXIdentifier").value_or("")))
        return false;
    for (const auto& [state, name] : stateAttributes) {
        if ((this->*state).has_value() && node.boolValue(name) != this->*state)
            return false;
    }

    const auto isOffered = [&](const std::string& action) { return contains(node.actionNames(), action); };
    return std::ranges::all_of(requiredActions, isOffered) &&
           (anyActions.empty() || std::ranges::any_of(anyActions, isOffered)) &&
           std::ranges::all_of(constraints,
                               [&](const auto& constraint) { return satisfies(node, constraint); });
}

} // namespace velk
