#pragma once

#include "base/background.hpp"
#include "platform/local_network.hpp"

namespace velk {

/// Publishes services through the Avahi daemon, whenever one runs.
class AvahiAdvertiser : Pinned {
public:
    explicit AvahiAdvertiser(EventLoop& loop);
    ~AvahiAdvertiser();

    /// A name that is taken on the network gets a number.
    Subscription advertise(BonjourService service, std::uint16_t port);

private:
    class Publisher;

    /// Avahi's calls wait for the bus.
    SerialWorker worker_;
    std::shared_ptr<Publisher> publisher_;
    std::uint64_t nextID_ = 0;
};

} // namespace velk
