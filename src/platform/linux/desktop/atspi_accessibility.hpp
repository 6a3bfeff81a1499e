#pragma once

#include "base/task.hpp"
#include "platform/accessibility.hpp"

namespace velk {

class BusConnection;

/// AT-SPI, spoken over D-Bus directly because its client library belongs to one thread. Nothing grants trust
/// here: it means that the accessibility bus is reachable.
class AtspiAccessibility final : public Accessibility {
public:
    explicit AtspiAccessibility(EventLoop& loop);

    /// While it answers false, it tries to connect again in the background.
    bool isTrusted() override;
    AccessibilityElement applicationElement(ProcessID process) override;

private:
    Task<> reconnect();

    std::shared_ptr<BusConnection> bus_;
    TaskScope scope_;
};

} // namespace velk
