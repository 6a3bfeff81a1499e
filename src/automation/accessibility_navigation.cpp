#include "automation/accessibility_navigation.hpp"

namespace velk {

std::string roleOf(const AccessibilityElement& element) {
    return element.attributeValue<std::string>("AXRole").value_or("");
}

std::optional<AccessibilityElement> parentOf(const AccessibilityElement& element) {
    return element.attributeValue<AccessibilityElement>("AXParent");
}

std::optional<AccessibilityElement> frontWindow(const AccessibilityElement& application) {
    const auto focused = application.attributeValue<AccessibilityElement>("AXFocusedWindow");
    return focused ? focused : application.attributeValue<AccessibilityElement>("AXMainWindow");
}

std::optional<AccessibilityElement> focusedElement(const AccessibilityElement& application) {
    return application.attributeValue<AccessibilityElement>("AXFocusedUIElement");
}

std::optional<AccessibilityElement>
nearestAncestor(std::optional<AccessibilityElement> start, int limit,
                const std::function<bool(const AccessibilityElement&)>& passes,
                const std::optional<AccessibilityElement>& last) {
    for (auto element = std::move(start); element; element = parentOf(*element)) {
        if (passes(*element))
            return element;
        if (element == last || --limit == 0)
            break;
    }
    return std::nullopt;
}

} // namespace velk
