#include "platform/linux/network/avahi_advertiser.hpp"

#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <map>

namespace velk {
namespace {

/// Called on Avahi's thread.
using FailureReport = std::function<void(const std::string&)>;

struct Registration {
    BonjourService service;
    std::uint16_t port = 0;
    FailureReport reportFailure;
    /// Belongs to the client.
    AvahiEntryGroup* group = nullptr;

    void publish(AvahiClient* client) {
        if (!group)
            group = avahi_entry_group_new(client, groupChanged, this);
        AvahiStringList* text = nullptr;
        if (!group || !avahi_entry_group_is_empty(group) ||
            avahi_string_list_parse(service.txtRecord.data(), service.txtRecord.size(), &text) < 0)
            return;
        const auto add = [&] {
            return avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, {},
                                                        service.name.c_str(), service.type.c_str(), nullptr,
                                                        nullptr, port, text);
        };
        int result = add();
        for (; result == AVAHI_ERR_COLLISION; result = add())
            rename();
        avahi_string_list_free(text);
        if (result == AVAHI_OK)
            result = avahi_entry_group_commit(group);
        if (result != AVAHI_OK && reportFailure)
            reportFailure(std::string("The service \"") + service.name + "\" of type " + service.type +
                          " could not be advertised: " + avahi_strerror(result));
    }

    void rename() {
        if (char* name = avahi_alternative_service_name(service.name.c_str())) {
            service.name = name;
            avahi_free(name);
        }
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
        if (state != AVAHI_ENTRY_GROUP_COLLISION)
            return;
        auto& registration = *static_cast<Registration*>(context);
        registration.rename();
        avahi_entry_group_reset(group);
        registration.publish(avahi_entry_group_get_client(group));
    }
};

} // namespace

/// Its state is guarded by the lock of Avahi's thread, which holds it during every callback.
class AvahiAdvertiser::Publisher : Pinned {
public:
    Publisher() : poll_(avahi_threaded_poll_new()) {
        if (!poll_ || avahi_threaded_poll_start(poll_) < 0)
            throw Error("Service discovery could not be started");
    }

    ~Publisher() {
        avahi_threaded_poll_stop(poll_);
        if (client_)
            avahi_client_free(client_);
        avahi_threaded_poll_free(poll_);
    }

    void add(std::uint64_t id, Registration registration) {
        const auto guard = lock();
        Registration& added = registrations_[id] = std::move(registration);
        if (!client_)
            connect();
        else if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING)
            added.publish(client_);
    }

    void remove(std::uint64_t id) {
        const auto guard = lock();
        if (const auto entry = registrations_.extract(id); entry && entry.mapped().group)
            avahi_entry_group_free(entry.mapped().group);
    }

private:
    using Lock = std::unique_ptr<AvahiThreadedPoll, void (*)(AvahiThreadedPoll*)>;

    Lock lock() {
        avahi_threaded_poll_lock(poll_);
        return {poll_, avahi_threaded_poll_unlock};
    }

    /// Waits for a daemon that is not running yet, and fails only without a bus.
    void connect() {
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, clientChanged, this,
                                   nullptr);
    }

    void reconnect() {
        avahi_client_free(std::exchange(client_, nullptr));
        for (auto& [id, registration] : registrations_)
            registration.group = nullptr;
        connect();
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context) {
        auto& publisher = *static_cast<Publisher*>(context);
        if (state == AVAHI_CLIENT_FAILURE && client == publisher.client_)
            return publisher.reconnect();
        for (auto& [id, registration] : publisher.registrations_) {
            if (state == AVAHI_CLIENT_S_RUNNING)
                registration.publish(client);
            else if (state != AVAHI_CLIENT_FAILURE && registration.group)
                avahi_entry_group_reset(registration.group); // The machine's name is changing.
        }
    }

    AvahiThreadedPoll* poll_;
    AvahiClient* client_ = nullptr;
    std::map<std::uint64_t, Registration> registrations_;
};

AvahiAdvertiser::AvahiAdvertiser(EventLoop& loop, SystemLog& log)
    : loop_(loop),
      log_(log),
      worker_(loop, {.count = 256, .bytes = 0}),
      publisher_(std::make_shared<Publisher>()) {}

AvahiAdvertiser::~AvahiAdvertiser() = default;

Subscription AvahiAdvertiser::advertise(BonjourService service, std::uint16_t port) {
    const std::uint64_t id = nextID_++;
    FailureReport report = [&loop = loop_, &log = log_, alive = lifetime_.watch()](const std::string& line) {
        loop.post([&log, alive, line] {
            if (!alive.expired())
                log.write(SystemLog::Level::error, "network", line);
        });
    };
    worker_.post([publisher = publisher_, id,
                  registration = Registration{std::move(service), port, std::move(report)}] {
        publisher->add(id, registration);
    });
    return Subscription(
        [this, id] { worker_.post([publisher = publisher_, id] { publisher->remove(id); }); });
}

} // namespace velk
