#include "VELK_Zarn_Host/clients/codex/window/elements.hpp"

#include "base/text.hpp"

namespace velk::codex_window {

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
