#pragma once

#include "platform/linux/x11/x11_connection.hpp"
#include "platform/power_management.hpp"

namespace velk {

/// Inhibits idleness through logind, or else suspends the X screen saver. Displays sleep through DPMS.
class LinuxPowerManagement final : public PowerManagement {
public:
    explicit LinuxPowerManagement(EventLoop& loop) : x11_(loop) {}

    Task<Subscription> preventIdleSleep(std::string assertionName) override;
    bool sleepDisplays() override;

private:
    bool suspendScreenSaver(bool suspend);

    X11Connection x11_;
    Lifetime lifetime_;
};

} // namespace velk
