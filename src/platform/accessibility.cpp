#include "platform/accessibility.hpp"

#include <array>

namespace velk {

std::optional<AccessibilityValue> AccessibilityElement::rawAttributeValue(std::string_view name) const {
    return std::move(object_->read(std::array{std::string(name)}).front());
}

bool AccessibilityElement::setAttributeValue(std::string_view name, const AccessibilityValue& value) const {
    return object_->write(name, value);
}

bool AccessibilityElement::isAttributeSettable(std::string_view name) const {
    return object_->isSettable(name).value_or(false);
}

std::vector<std::string> AccessibilityElement::actionNames() const {
    return object_->actionNames().value_or(std::vector<std::string>{});
}

bool AccessibilityElement::performAction(std::string_view name, const std::stop_token& stop) const {
    return object_->perform(name, stop);
}

bool AccessibilityElement::enableManualAccessibility() const {
    return setAttributeValue("AXManualAccessibility", true);
}

} // namespace velk
