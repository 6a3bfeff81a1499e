#pragma once

#include "platform/linux/x11/x11_connection.hpp"
#include "platform/power_management.hpp"

namespace velk {

/// Inhibits idle sleep through logind, or else through the desktop's power manager; without either it
/// refuses. Displays sleep through DPMS, which is left as it was found once they wake.
class LinuxPowerManagement final : public PowerManagement {
public:
    explicit LinuxPowerManagement(EventLoop& loop) : loop_(loop), x11_(loop) {}
    ~LinuxPowerManagement() override;

    Task<Subscription> preventIdleSleep(std::string assertionName) override;
    bool sleepDisplays() override;

private:
    void disableDPMSOnceAwake();

    EventLoop& loop_;
    X11Connection x11_;
    /// Runs while displays that slept with DPMS turned off for them have not woken.
    Timer dpmsRestore_;
};

} // namespace velk
