#include "platform/linux/desktop/atspi_application.hpp"

#include "platform/accessibility.hpp"
#include "platform/paths.hpp"

#include <atspi/atspi-constants.h>

namespace velk {
namespace {

BusConnection::Reply askLauncher(const char* interface, const char* method, GVariant* arguments,
                                 GCancellable* stop = nullptr) {
    const BusValue owned(arguments ? g_variant_ref_sink(arguments) : nullptr);
    const auto session = BusConnection::open(G_BUS_TYPE_SESSION, Accessibility::messagingTimeout, stop);
    if (!session)
        return {};
    return session->call({"org.a11y.Bus", "/org/a11y/bus"}, interface, method, arguments,
                         Accessibility::messagingTimeout);
}

} // namespace

std::shared_ptr<BusConnection> openAccessibilityBus(GCancellable* stop) {
    auto address = environmentVariable("AT_SPI_BUS_ADDRESS");
    if (!address)
        address = askLauncher("org.a11y.Bus", "GetAddress", nullptr, stop).value.text();
    return address ? BusConnection::open(*address, Accessibility::messagingTimeout, stop) : nullptr;
}

bool announceAssistiveClient() {
    // The launcher stores the flag in the desktop's settings, where it lasts for every application and every
    // later session, so it is written only when it is off.
    const auto current = askLauncher("org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"));
    if (current.value[0].isTrue())
        return true;
    return askLauncher("org.freedesktop.DBus.Properties", "Set",
                       g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(true)))
        .succeeded;
}

BusObject AtspiApplication::root() {
    const std::scoped_lock lock(mutex_);
    if (service_.empty())
        service_ = findService();
    return {service_, ATSPI_DBUS_PATH_ROOT};
}

BusConnection::Reply AtspiApplication::call(const BusObject& object, const char* interface,
                                            const char* method, GVariant* arguments) const {
    const BusValue owned(arguments ? g_variant_ref_sink(arguments) : nullptr);
    if (!bus_)
        return {};
    return bus_->call(object, interface, method, arguments, Accessibility::messagingTimeout);
}

std::string AtspiApplication::findService() const {
    const BusObject registry{ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_ROOT};
    const BusObject daemon{"org.freedesktop.DBus", "/org/freedesktop/DBus"};
    for (const BusValue& application :
         call(registry, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildren").value.members()) {
        std::string service = application[0].text().value_or("");
        const auto owner = call(daemon, "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                g_variant_new("(s)", service.c_str()));
        if (owner.value.integer() == process_)
            return service;
    }
    return {};
}

} // namespace velk
