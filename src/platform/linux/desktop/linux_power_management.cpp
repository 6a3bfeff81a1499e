#include "platform/linux/desktop/linux_power_management.hpp"

#include "base/background.hpp"
#include "platform/linux/desktop/bus_connection.hpp"

#include <xcb/dpms.h>
#include <xcb/screensaver.h>

namespace velk {
namespace {

constexpr Duration logindTimeout = 5s;

/// The inhibitor lasts until the descriptor is closed.
FileDescriptor inhibitIdleness(const std::string& reason) {
    const auto bus = BusConnection::open(G_BUS_TYPE_SYSTEM);
    if (!bus)
        return {};
    return bus
        ->call({"org.freedesktop.login1", "/org/freedesktop/login1"}, "org.freedesktop.login1.Manager",
               "Inhibit", g_variant_new("(ssss)", "idle", "VELK Zarn Host", reason.c_str(), "block"),
               logindTimeout)
        .descriptor;
}

} // namespace

Task<Subscription> LinuxPowerManagement::preventIdleSleep(std::string assertionName) {
    if (auto inhibitor = co_await offMain([assertionName] { return inhibitIdleness(assertionName); }))
        co_return Subscription([held = std::make_shared<FileDescriptor>(std::move(inhibitor))] {});
    if (!suspendScreenSaver(true))
        co_return Subscription();
    co_return Subscription(lifetime_.guard([this] { suspendScreenSaver(false); }));
}

bool LinuxPowerManagement::sleepDisplays() {
    return x11_.has(xcb_dpms_id) && x11_.succeeded(xcb_dpms_enable_checked(x11_)) &&
           x11_.succeeded(xcb_dpms_force_level_checked(x11_, XCB_DPMS_DPMS_MODE_OFF));
}

/// The server counts suspensions, so they nest.
bool LinuxPowerManagement::suspendScreenSaver(bool suspend) {
    return x11_.has(xcb_screensaver_id) && x11_.succeeded(xcb_screensaver_suspend_checked(x11_, suspend));
}

} // namespace velk
