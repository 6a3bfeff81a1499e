#include "VELK_Zarn_Host/clients/claude/window/elements.hpp"

#include "base/text.hpp"

namespace velk::claude {
namespace {

const std::vector<std::string> textAttributes{"AXTitle", "AXDescription", "AXHelp", "AXValue"};

constexpr std::int64_t subtreeBudget = 128;
constexpr int pressableAncestorLimit = 10;

const std::map<std::string, bool> booleanWords{{"1", true},  {"true", true},   {"yes", true},
                                               {"0", false}, {"false", false}, {"no", false}};

} // namespace

AccessibilityLabelQuery labelled(AccessibilityStringMatch match) {
    return {std::move(match), textAttributes, AccessibilityLabelComposition::joined};
}

std::string elementText(const Element& element) {
    AccessibilitySearchCounter uncounted;
    AccessibilitySemanticNode node(element, uncounted);
    return elementText(node);
}

std::string elementText(AccessibilitySemanticNode& node) {
    std::vector<std::string> present;
    for (auto& value : node.values(textAttributes)) {
        if (value)
            present.push_back(std::move(*value));
    }
    return text::join(present, " ");
}

bool elementLabelMatches(AccessibilitySemanticNode& node, std::string_view label) {
    const auto wanted = AccessibilityStringMatch::exact(std::string(label));
    return wanted.matches(elementText(node)) ||
           std::ranges::any_of(node.values({"AXTitle", "AXDescription", "AXHelp"}),
                               [&](const auto& value) { return value && wanted.matches(*value); });
}

std::optional<Rect> frameOf(const Element& element) {
    AccessibilitySearchCounter uncounted;
    return AccessibilitySemanticNode(element, uncounted).frame();
}

std::optional<bool> boolAttribute(const Element& element, std::string_view name) {
    const auto value = element.rawAttributeValue(name);
    if (const auto number = valueAs<double>(value))
        return *number != 0;
    if (const auto word = valueAs<std::string>(value)) {
        const bool* meaning = lookUp(booleanWords, normalizedText(*word));
        return meaning ? std::optional(*meaning) : std::nullopt;
    }
    return valueAs<bool>(value);
}

bool isEditableTextElement(const Element& element) {
    const std::string role = roleOf(element);
    return (role == "AXTextArea" || role == "AXTextField") &&
           (element.isAttributeSettable("AXValue") || element.isAttributeSettable("AXSelectedText"));
}

AccessibilityElements subtree(const Element& root, AccessibilityChildrenPolicy policy,
                              std::int64_t maxDepth) {
    const AccessibilitySemanticFinder everything{.limits = {maxDepth, subtreeBudget},
                                                 .cardinality =
                                                     AccessibilitySearchCardinality::upTo(subtreeBudget),
                                                 .childrenPolicy = policy};
    return everything.find(root).matches;
}

bool pressElement(const Element& element) {
    const std::vector<std::string> offered = element.actionNames();
    const auto perform = [&](std::string_view action) {
        return contains(offered, action) && element.performAction(action);
    };
    return perform("AXPress") || perform("AXPick");
}

bool pressElementOrAncestor(const Element& element) {
    return nearestAncestor(element, 1 + pressableAncestorLimit, pressElement).has_value();
}

bool focusElement(const Element& element, const Element& application) {
    return application.setAttributeValue("AXFocusedUIElement", element) ||
           element.setAttributeValue("AXFocused", true);
}

} // namespace velk::claude
