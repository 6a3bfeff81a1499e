#include "platform/linux/desktop/atspi_event_stream.hpp"

#include "platform/accessibility.hpp"
#include "platform/linux/desktop/atspi_application.hpp"

#include <atspi/atspi-constants.h>

namespace velk {
namespace {

/// Toolkits send only what somebody has asked for. It is asked in one request for all kinds, because a Qt
/// application runs its events while it reads each request's news from the registry, which can reorder its
/// own keys. What no observation follows is dropped on arrival.
constexpr const char* changeEvents[] = {"object:"};

bool registerEvents(const BusConnection& bus) {
    const BusObject registry{ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_REGISTRY};
    bool isRegistered = true;
    for (const char* event : changeEvents) {
        isRegistered &= bus.call(registry, ATSPI_DBUS_INTERFACE_REGISTRY, "RegisterEvent",
                                 g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), ""),
                                 Accessibility::messagingTimeout)
                            .succeeded;
    }
    return isRegistered;
}

} // namespace

std::unique_ptr<AtspiEventStream> AtspiEventStream::open(EventLoop& loop, std::function<void()> batchBegan,
                                                         GCancellable* stop) {
    auto bus = openAccessibilityBus(stop);
    if (!bus || !registerEvents(*bus))
        return nullptr;
    return std::make_unique<AtspiEventStream>(loop, std::move(bus), std::move(batchBegan));
}

AtspiEventStream::AtspiEventStream(EventLoop& loop, std::shared_ptr<BusConnection> bus,
                                   std::function<void()> batchBegan)
    : loop_(loop),
      bus_(std::move(bus)),
      batchBegan_(std::move(batchBegan)),
      context_(g_main_context_new()),
      thread_([this] { run(); }) {}

AtspiEventStream::~AtspiEventStream() {
    isStopping_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_context_unref(context_);
}

void AtspiEventStream::follow(const std::string& service) {
    const std::scoped_lock lock(mutex_);
    ++followed_[service];
}

void AtspiEventStream::unfollow(const std::string& service) {
    const std::scoped_lock lock(mutex_);
    if (--followed_[service] <= 0)
        followed_.erase(service);
}

AtspiEventStream::Sources AtspiEventStream::take() {
    const std::scoped_lock lock(mutex_);
    isBatchOpen_ = false;
    sourceCount_ = 0;
    return std::exchange(sources_, {});
}

void AtspiEventStream::run() {
    g_main_context_push_thread_default(context_);
    const auto received = [](GDBusConnection*, const char* sender, const char* path, const char*, const char*,
                             GVariant*, gpointer stream) {
        static_cast<AtspiEventStream*>(stream)->receive(sender ? sender : "", path ? path : "");
    };
    const unsigned subscription = g_dbus_connection_signal_subscribe(
        bus_->get(), nullptr, ATSPI_DBUS_INTERFACE_EVENT_OBJECT, nullptr, nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, received, this, nullptr);
    while (!isStopping_)
        g_main_context_iteration(context_, true);
    g_dbus_connection_signal_unsubscribe(bus_->get(), subscription);
    // What was queued for the subscription is let go here.
    while (g_main_context_iteration(context_, false)) {
    }
    g_main_context_pop_thread_default(context_);
}

void AtspiEventStream::receive(const std::string& service, const std::string& path) {
    const std::scoped_lock lock(mutex_);
    if (!followed_.contains(service))
        return;
    auto [entry, isNewService] = sources_.try_emplace(service);
    const bool hasOverflowed = !isNewService && entry->second.empty();
    if (!hasOverflowed && sourceCount_ < maximumSources) {
        sourceCount_ += entry->second.insert(path).second ? 1 : 0;
    } else {
        entry->second.clear();
    }
    if (!std::exchange(isBatchOpen_, true))
        loop_.post(batchBegan_);
}

} // namespace velk
