#pragma once

#include "base/bytes.hpp"
#include "base/signal.hpp"

#include <algorithm>

namespace velk {

struct TransportState {
    /// Nothing is received after `failed` or `cancelled`. An orderly close by the peer is `cancelled` too.
    enum class Phase { setup, waiting, ready, failed, cancelled };

    Phase phase = Phase::setup;
    /// Why it waits or has failed.
    std::string reason;
    /// On a failed handshake: the identity whose key the peer named but did not hold.
    std::string refusedIdentity;

    static TransportState ready() { return {Phase::ready}; }
    static TransportState failed(std::string reason) { return {Phase::failed, std::move(reason)}; }
    static TransportState refused(std::string identity, std::string reason) {
        return {Phase::failed, std::move(reason), std::move(identity)};
    }
    static TransportState cancelled() { return {Phase::cancelled}; }

    friend bool operator==(const TransportState&, const TransportState&) = default;
};

/// Which kinds of network interface a connection may use and uses.
struct NetworkPath {
    enum class InterfaceType { wifi, cellular, wiredEthernet, loopback, other };

    /// In the order of preference.
    std::vector<InterfaceType> availableInterfaces;
    std::vector<InterfaceType> usedInterfaces;

    bool uses(InterfaceType type) const {
        return std::ranges::find(usedInterfaces, type) != usedInterfaces.end();
    }

    friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

/// An authenticated byte stream to one controller, local or relayed. Main thread. Any callback may destroy
/// it; destroying it closes it without further callbacks.
class ControllerByteTransport : Pinned {
public:
    /// Takes the description of the failure, if there was one.
    using Completion = std::function<void(const std::optional<std::string>& failure)>;

    virtual ~ControllerByteTransport() = default;

    virtual void start() = 0;
    /// Completes once the bytes have left this process, and never inside this call.
    virtual void send(Bytes bytes, Completion completion) = 0;
    /// As `send`, but takes the place of an earlier send under the same key whose bytes have not begun to
    /// leave; that one then completes as this one does.
    virtual void sendReplacing(const std::string& key, Bytes bytes, Completion completion) {
        (void)key;
        send(std::move(bytes), std::move(completion));
    }
    /// May be called more than once.
    virtual void cancel() = 0;

    /// Whose key the peer has proved to hold: "pair", or "device:" and a controller's identifier. Empty until
    /// the transport is ready.
    virtual std::string authenticatedIdentity() const = 0;
    /// Absent when it has none, or it cannot be told.
    virtual std::optional<NetworkPath> path() const { return std::nullopt; }
    /// The peer's network address, without its port; empty when it has none or it cannot be told.
    virtual std::string peerAddress() const { return {}; }
    /// Gives back the try at a budgeted key that the peer proved to hold, once what it proved it for has been
    /// decided. Until then, or until the transport closes, the try counts as spent.
    virtual void endKeyTry() {}

    // Set these before `start`.
    std::function<void(const TransportState&)> onStateChange;
    std::function<void(ByteView)> onReceive;

protected:
    // Each says whether the transport still exists.
    bool report(const TransportState& state) { return call(onStateChange, state); }
    bool deliver(ByteView bytes) { return call(onReceive, bytes); }

private:
    template <typename Callback, typename Argument>
    bool call(Callback callback, const Argument& argument) {
        const auto alive = existence_.watch();
        if (callback)
            callback(argument);
        return !alive.expired();
    }

    Lifetime existence_;
};

} // namespace velk
