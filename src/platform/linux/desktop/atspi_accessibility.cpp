#include "platform/linux/desktop/atspi_accessibility.hpp"

#include "base/background.hpp"
#include "platform/linux/desktop/atspi_element.hpp"

namespace velk {
namespace {

constexpr Duration reconnectPause = 2s;

} // namespace

AtspiAccessibility::AtspiAccessibility(EventLoop& loop) : bus_(openAccessibilityBus()), scope_(loop) {}

bool AtspiAccessibility::isTrusted() {
    if (bus_ && bus_->isOpen())
        return true;
    if (scope_.isEmpty())
        scope_.spawn(reconnect());
    return false;
}

AccessibilityElement AtspiAccessibility::applicationElement(ProcessID process) {
    return AccessibilityElement(
        std::make_shared<AtspiElement>(std::make_shared<AtspiApplication>(bus_, process)));
}

Task<> AtspiAccessibility::reconnect() {
    bus_ = co_await offMain(openAccessibilityBus);
    co_await sleepFor(reconnectPause);
}

} // namespace velk
