#include "platform/linux/network/linux_local_network.hpp"

#include "platform/linux/network/tls_transport.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

namespace velk {
namespace {

constexpr int socketFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;
constexpr Duration pauseWhenOutOfDescriptors = 100ms;

/// Empty on failure.
FileDescriptor listeningSocket(sa_family_t family) {
    FileDescriptor socket(::socket(family, SOCK_STREAM | socketFlags, 0));
    const int off = 0;
    if (!socket ||
        (family == AF_INET6 && ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0))
        return {};
    // Listening without binding takes a free port on every address.
    return ::listen(socket.get(), SOMAXCONN) == 0 ? std::move(socket) : FileDescriptor();
}

class TLSListener final : public NetworkListener {
public:
    TLSListener(EventLoop& loop, AvahiAdvertiser& advertiser, BonjourService service, PreSharedKeySource keys,
                LocalNetwork::ConnectionHandler onConnection)
        : loop_(loop),
          keys_(std::move(keys)),
          onConnection_(std::move(onConnection)),
          socket_(listeningSocket(AF_INET6)) {
        if (!socket_)
            socket_ = listeningSocket(AF_INET);
        // The port has the same place in the address of either family.
        sockaddr_in6 address{};
        socklen_t size = sizeof address;
        if (!socket_ || ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw Error("Could not listen for controllers: " + std::generic_category().message(errno));
        port_ = ntohs(address.sin6_port);
        advertisement_ = advertiser.advertise(std::move(service), port_);
        awaitConnections();
    }

    std::uint16_t port() const override { return port_; }

private:
    void awaitConnections() {
        waiting_ = loop_.watch(socket_.get(), EventLoop::Readiness::readable, [this] { accept(); });
    }

    void accept() {
        FileDescriptor peer(::accept4(socket_.get(), nullptr, nullptr, socketFlags));
        if (peer)
            onConnection_(
                std::make_unique<TLSTransport>(loop_, std::move(peer), TLSTransport::Role::server, keys_));
        else if (errno == EMFILE || errno == ENFILE)
            waiting_ = loop_.after(pauseWhenOutOfDescriptors, [this] { awaitConnections(); });
    }

    EventLoop& loop_;
    PreSharedKeySource keys_;
    LocalNetwork::ConnectionHandler onConnection_;
    FileDescriptor socket_;
    std::uint16_t port_ = 0;
    Subscription advertisement_;
    Subscription waiting_;
};

} // namespace

std::unique_ptr<NetworkListener> LinuxLocalNetwork::listen(BonjourService service, PreSharedKeySource keys,
                                                           ConnectionHandler onConnection) {
    return std::make_unique<TLSListener>(loop_, advertiser_, std::move(service), std::move(keys),
                                         std::move(onConnection));
}

} // namespace velk
