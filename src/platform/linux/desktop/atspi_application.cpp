#include "platform/linux/desktop/atspi_application.hpp"

#include "platform/accessibility.hpp"
#include "platform/paths.hpp"

#include <atspi/atspi-constants.h>

#include <mutex>

namespace velk {
namespace {

/// One for all: a window job asks the launcher each time, and a connection costs a handshake and a thread.
std::shared_ptr<BusConnection> sessionBus(GCancellable* stop) {
    static std::mutex mutex;
    static std::shared_ptr<BusConnection> session;
    const std::scoped_lock lock(mutex);
    if (!session || !session->isOpen())
        session = BusConnection::open(G_BUS_TYPE_SESSION, Accessibility::messagingTimeout, stop);
    return session;
}

BusConnection::Reply askLauncher(const char* interface, const char* method, GVariant* arguments,
                                 GCancellable* stop = nullptr) {
    const BusValue owned(arguments ? g_variant_ref_sink(arguments) : nullptr);
    const auto session = sessionBus(stop);
    if (!session)
        return {};
    // A launcher that has stopped must not hold up the host's exit either.
    return session->call({"org.a11y.Bus", "/org/a11y/bus"}, interface, method, arguments,
                         Accessibility::messagingTimeout, stop);
}

/// Asked again while silent; whenever the process runs again, it answers.
constexpr Duration probeTimeout = 30s;

/// The registry and the bus answer for every application; a time-out of theirs silences none.
bool isApplicationService(const std::string& service) {
    return service != ATSPI_DBUS_NAME_REGISTRY && service != "org.freedesktop.DBus";
}

} // namespace

AtspiSilences::~AtspiSilences() {
    g_cancellable_cancel(stopping_);
    {
        const std::scoped_lock lock(mutex_);
        for (Probe& probe : probes_)
            probe.thread.request_stop();
    }
    probes_.clear();
    g_object_unref(stopping_);
}

bool AtspiSilences::isSilent(ProcessID process) const {
    const std::scoped_lock lock(mutex_);
    return silent_.contains(process);
}

std::size_t AtspiSilences::timeOutsMissed() const {
    const std::scoped_lock lock(mutex_);
    return timeOutsMissed_;
}

void AtspiSilences::fellSilent(ProcessID process, std::shared_ptr<BusConnection> bus, std::string service) {
    const std::scoped_lock lock(mutex_);
    ++timeOutsMissed_;
    if (!g_dbus_is_name(service.c_str()))
        return;
    std::erase_if(probes_, [](const Probe& probe) { return probe.isDone.load(); });
    if (!silent_.insert(process).second)
        return;
    Probe& probe = probes_.emplace_back();
    probe.thread = std::jthread([this, &probe, process, bus = std::move(bus),
                                 service = std::move(service)](const std::stop_token& stop) {
        // Only the application's own thread answers this, as it answers the calls that timed out.
        bool isAnswered = false;
        while (!isAnswered && !stop.stop_requested()) {
            g_autoptr(GError) error = nullptr;
            g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
                bus->get(), service.c_str(), ATSPI_DBUS_PATH_ROOT, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRole",
                nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(toMilliseconds(probeTimeout)),
                stopping_, &error);
            isAnswered = !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        }
        const std::scoped_lock done(mutex_);
        silent_.erase(process);
        probe.isDone = true;
    });
}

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
    const bool isWatched = silences_ && isApplicationService(object.service);
    if (isWatched && silences_->isSilent(process_))
        return {.timedOut = true};
    auto reply = bus_->call(object, interface, method, arguments, Accessibility::messagingTimeout);
    if (reply.timedOut && isWatched)
        silences_->fellSilent(process_, bus_, object.service);
    return reply;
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
