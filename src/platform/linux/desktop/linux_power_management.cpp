#include "platform/linux/desktop/linux_power_management.hpp"

#include "base/background.hpp"
#include "platform/linux/desktop/bus_connection.hpp"

#include <xcb/dpms.h>

namespace velk {
namespace {

constexpr Duration inhibitorTimeout = 5s;
/// How soon DPMS is turned off again after the displays wake, which X does not announce.
constexpr Duration wakeCheckInterval = 500ms;

const BusObject powerManager{"org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit"};
constexpr char powerManagerInterface[] = "org.freedesktop.PowerManagement.Inhibit";

/// Released when the descriptor is closed.
FileDescriptor inhibitThroughLogind(const std::string& reason) {
    const auto bus = BusConnection::open(G_BUS_TYPE_SYSTEM, inhibitorTimeout);
    if (!bus)
        return {};
    return bus
        ->call({"org.freedesktop.login1", "/org/freedesktop/login1"}, "org.freedesktop.login1.Manager",
               "Inhibit", g_variant_new("(ssss)", "idle", "VELK Zarn Host", reason.c_str(), "block"),
               inhibitorTimeout)
        .descriptor;
}

/// A desktop's power manager, where there is no logind. Released by its cookie, or when the connection ends.
struct DesktopInhibitor {
    std::shared_ptr<BusConnection> bus;
    std::uint32_t cookie = 0;
};

std::optional<DesktopInhibitor> inhibitThroughDesktop(const std::string& reason) {
    auto bus = BusConnection::open(G_BUS_TYPE_SESSION, inhibitorTimeout);
    if (!bus)
        return std::nullopt;
    const auto reply = bus->call(powerManager, powerManagerInterface, "Inhibit",
                                 g_variant_new("(ss)", "VELK Zarn Host", reason.c_str()), inhibitorTimeout);
    const auto cookie = reply.succeeded ? reply.value.integer() : std::nullopt;
    if (!cookie)
        return std::nullopt;
    return DesktopInhibitor{std::move(bus), static_cast<std::uint32_t>(*cookie)};
}

} // namespace

LinuxPowerManagement::~LinuxPowerManagement() {
    // The host is going, and nothing would turn DPMS off again once the displays wake.
    if (dpmsRestore_)
        x11_.succeeded(xcb_dpms_disable_checked(x11_));
}

Task<Subscription> LinuxPowerManagement::preventIdleSleep(std::string assertionName) {
    if (auto inhibitor = co_await offMain([assertionName] { return inhibitThroughLogind(assertionName); }))
        co_return Subscription([held = std::make_shared<FileDescriptor>(std::move(inhibitor))] {});
    // Suspending the X screen saver alone would keep the display lit, and the machine free to sleep.
    auto inhibitor = co_await offMain([assertionName] { return inhibitThroughDesktop(assertionName); });
    if (!inhibitor)
        co_return Subscription();
    co_return Subscription([&loop = loop_, inhibitor = std::move(*inhibitor)] {
        loop.runInBackground([inhibitor] {
            inhibitor.bus->call(powerManager, powerManagerInterface, "UnInhibit",
                                g_variant_new("(u)", inhibitor.cookie), inhibitorTimeout);
        });
    });
}

bool LinuxPowerManagement::sleepDisplays() {
    if (!x11_.has(xcb_dpms_id))
        return false;
    const auto power = x11_.reply(xcb_dpms_info_reply, xcb_dpms_info(x11_));
    if (!power || (!power->state && !x11_.succeeded(xcb_dpms_enable_checked(x11_))))
        return false;
    if (!power->state)
        disableDPMSOnceAwake();
    return x11_.succeeded(xcb_dpms_force_level_checked(x11_, XCB_DPMS_DPMS_MODE_OFF));
}

void LinuxPowerManagement::disableDPMSOnceAwake() {
    // Turned off at once, DPMS would wake the displays again.
    dpmsRestore_ = loop_.every(wakeCheckInterval, [this] {
        const auto power = x11_.reply(xcb_dpms_info_reply, xcb_dpms_info(x11_));
        if (power && power->state && power->power_level != XCB_DPMS_DPMS_MODE_ON)
            return;
        if (power && power->state)
            x11_.succeeded(xcb_dpms_disable_checked(x11_));
        dpmsRestore_.cancel();
    });
}

} // namespace velk
