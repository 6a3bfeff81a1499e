#pragma once

#include "VELK_Zarn_Host/core/routing/host_features.hpp"
#include "VELK_Zarn_Host/core/routing/routing_context.hpp"
#include "VELK_Zarn_Host/server/link_state.hpp"

namespace velk {

/// Keeps the listeners, and what Bonjour says about them, in step with pairing.
class ControlListener : Pinned {
public:
    ControlListener(RoutingContext context, const HostFeatures& features, HostLinkState& link,
                    LocalNetwork& network, LocalNetwork::ConnectionHandler onConnection);

    /// Opens pairing, the listeners and the relay, once the credentials have been read or the keychain is
    /// slow about it.
    void start();
    /// Open connections are not touched.
    void restart();
    /// Leaves a controller that has just paired the time to read its answer first.
    void restartSoon();

private:
    Task<> loadCredentials();
    void open();
    void openAll();
    /// Its port, or 0 when it could not be opened.
    std::uint16_t startMediaListener();
    void openMissingMediaListener();

    RoutingContext context_;
    const HostFeatures& features_;
    HostLinkState& link_;
    LocalNetwork& network_;
    LocalNetwork::ConnectionHandler onConnection_;
    ObservabilityLog log_;
    bool isOpen_ = false;
    std::unique_ptr<NetworkListener> listener_;
    Subscription pairingExpiry_;
    Timer delay_;
    NewestWinsLane loading_;
};

} // namespace velk
