#pragma once

#include "base/background.hpp"
#include "platform/local_network.hpp"
#include "platform/system_log.hpp"

namespace velk {

/// Publishes services through the Avahi daemon, whenever one runs.
class AvahiAdvertiser : Pinned {
public:
    /// A registration that the daemon refuses is logged there; the log outlives it.
    AvahiAdvertiser(EventLoop& loop, SystemLog& log);
    ~AvahiAdvertiser();

    /// A name that is taken on the network gets a number.
    Subscription advertise(BonjourService service, std::uint16_t port);

private:
    class Publisher;

    EventLoop& loop_;
    SystemLog& log_;
    /// Avahi's calls wait for the bus.
    SerialWorker worker_;
    std::shared_ptr<Publisher> publisher_;
    std::uint64_t nextID_ = 0;
    Lifetime lifetime_;
};

} // namespace velk
