#include "VELK_Zarn_Host/clients/codex/window/elements.hpp"

#include "base/text.hpp"

namespace velk::codex_window {

std::optional<AccessibilityElement> frontWindow(const AccessibilityElement& application) {
    const auto focused = application.attributeValue<AccessibilityElement>("AXFocusedWindow");
    return focused ? focused : application.attributeValue<AccessibilityElement>("AXMainWindow");
}

std::optional<AccessibilityElement> parentOf(const AccessibilityElement& element) {
    return element.attributeValue<AccessibilityElement>("AXParent");
}

std::optional<AccessibilityElement>
findAroundFocus(const AccessibilityElement& application, int limit,
                const std::function<bool(const AccessibilityElement&)>& passes) {
    auto element = application.attributeValue<AccessibilityElement>("AXFocusedUIElement");
    for (int tested = 0; element && tested < limit; ++tested, element = parentOf(*element)) {
        if (passes(*element))
            return element;
    }
    return std::nullopt;
}

std::string roleOf(const AccessibilityElement& element) {
    return element.attributeValue<std::string>("AXRole").value_or("");
}

std::string labelOf(const AccessibilityElement& element) {
    for (const std::string_view source : {"AXTitle", "AXDescription", "AXHelp", "AXPlaceholderValue"}) {
        const std::string value = element.attributeValue<std::string>(source).value_or("");
        if (const std::string_view label = text::trimmed(value); !label.empty())
            return std::string(label);
    }
    return {};
}

bool reads(const AccessibilityElement& element, std::string_view flag, bool value) {
    return element.attributeValue<bool>(flag) == value;
}

} // namespace velk::codex_window
