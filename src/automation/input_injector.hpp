#pragma once

#include "automation/automation_error.hpp"
#include "platform/input_device.hpp"

#include <span>

namespace velk {

/// Input on behalf of adapters: checks the permission and the arguments, and throws `AutomationError`.
class InputInjector {
public:
    static constexpr std::size_t maximumStrokes = 64;

    explicit InputInjector(InputDevice& device) : device_(device) {}

    void pressKey(const InjectedKeyStroke& stroke, AutomationTarget target) const;
    /// The strokes before one that fails stay posted.
    void pressKeys(std::span<const InjectedKeyStroke> strokes, AutomationTarget target) const;
    void movePointer(double x, double y, AutomationTarget target) const;
    /// Clicks where the pointer is.
    void click(std::uint32_t button, AutomationTarget target) const;
    void scroll(std::int32_t horizontal, std::int32_t vertical, AutomationTarget target) const;
    void pressMediaKey(std::int32_t keyType) const;

private:
    void requireTrust() const;

    InputDevice& device_;
};

} // namespace velk
