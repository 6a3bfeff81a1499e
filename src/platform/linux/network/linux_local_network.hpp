#pragma once

#include "platform/linux/network/avahi_advertiser.hpp"

namespace velk {

/// Sockets on every interface, OpenSSL and Avahi. It outlives its listeners.
class LinuxLocalNetwork final : public LocalNetwork {
public:
    /// The log outlives it.
    LinuxLocalNetwork(EventLoop& loop, SystemLog& log) : loop_(loop), advertiser_(loop, log) {}

    std::unique_ptr<NetworkListener> listen(BonjourService service, PreSharedKeySource keys,
                                            ConnectionHandler onConnection) override;

private:
    EventLoop& loop_;
    AvahiAdvertiser advertiser_;
};

} // namespace velk
