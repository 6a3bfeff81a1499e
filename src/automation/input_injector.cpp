#include "automation/input_injector.hpp"

namespace velk {
namespace {

using enum AutomationFailure;

constexpr std::int32_t lastMediaKey = 255;

} // namespace

void InputInjector::pressKey(const InjectedKeyStroke& stroke, AutomationTarget target) const {
    if (!device_.isTrusted())
        throw AutomationError(permissionDenied, "Accessibility permission is required for input injection");
    if (!device_.postKeyStroke(stroke, target))
        throw AutomationError(creationFailed, "macOS could not create or post the key event");
}

void InputInjector::pressKeys(std::span<const InjectedKeyStroke> strokes, AutomationTarget target) const {
    if (strokes.empty() || strokes.size() > maximumStrokes)
        throw AutomationError(invalidRequest, "A key sequence must contain between 1 and 64 strokes");
    for (const InjectedKeyStroke& stroke : strokes)
        pressKey(stroke, target);
}

void InputInjector::movePointer(double x, double y, AutomationTarget target) const {
    requireTrust();
    if (!std::isfinite(x) || !std::isfinite(y) || !device_.postPointerMove({x, y}, target))
        throw AutomationError(invalidRequest, "The pointer destination is invalid");
}

void InputInjector::click(std::uint32_t button, AutomationTarget target) const {
    requireTrust();
    const auto location = device_.currentPointerLocation();
    if (!location)
        throw AutomationError(targetUnavailable, "The current pointer location is unavailable");
    if (!device_.postMouseButton(true, button, *location, target) ||
        !device_.postMouseButton(false, button, *location, target))
        throw AutomationError(creationFailed, "macOS could not create the click events");
}

void InputInjector::scroll(std::int32_t horizontal, std::int32_t vertical, AutomationTarget target) const {
    requireTrust();
    if (!device_.postScrollEvent({.horizontal = horizontal, .vertical = vertical}, target))
        throw AutomationError(creationFailed, "macOS could not create the scroll event");
}

void InputInjector::pressMediaKey(std::int32_t keyType) const {
    requireTrust();
    if (keyType < 0 || keyType > lastMediaKey)
        throw AutomationError(invalidRequest, "The media key is invalid");
    if (!device_.postSystemMediaKey(keyType))
        throw AutomationError(creationFailed, "macOS could not create the media key events");
}

void InputInjector::requireTrust() const {
    if (!device_.isTrusted())
        throw AutomationError(permissionDenied, "Accessibility permission is required");
}

} // namespace velk
