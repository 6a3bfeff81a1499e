#pragma once

#include "VELK_Zarn_Host/link/request_route.hpp"
#include "VELK_Zarn_Host/server/client_action_route.hpp"
#include "VELK_Zarn_Host/server/handshake_route.hpp"
#include "VELK_Zarn_Host/server/realtime_route.hpp"

namespace velk {

/// The one door through which controllers' messages enter: nothing behind it hears from a session that is not
/// authorised.
class RequestDispatcher : Pinned {
public:
    RequestDispatcher(RoutingContext context, const HostFeatures& features, HandshakeRoute& handshake,
                      ClientCatalog& catalog)
        : context_(context),
          features_(features),
          handshake_(handshake),
          catalog_(catalog),
          actions_(context, features),
          clientRemovals_(context.clients.onRemoval().subscribe(
              [this](const ClientID& client) { releaseJoysticksOf(context_, client); })),
          tasks_(context.loop) {}

    void handle(const HostSessionPointer& session, ControllerFrameCodec::Received received);

private:
    void noteTaskKeyOrder(HostSession& session, const ClientAction& action) const;
    void serve(const HostRequest& request, HostRequestRoute route);
    void refuse(const HostRequest& request, const HostRequestRoute& route);
    /// The failure's own name is the diagnostics' code unless `failureCode` says more.
    void refuseDictation(const HostRequest& request, DictationActionFailure failure, std::string detail,
                         std::optional<std::string_view> failureCode = {});
    void refuseOverBudget(const HostRequest& request, const HostRequestRoute& route);
    bool isServed(const HostSession& session, const HostRequestRoute& route) const;

    void beginPairing(const HostSessionPointer& session, PairingRequest request);
    Task<> pair(HostSessionPointer session, PairingRequest request);
    void refresh(const HostRequest& request, const ClientID& client);
    Task<> refreshUntilCurrent(HostClientAdapterRegistry::Adapter adapter);
    Task<> serveAsset(HostRequest held, ClientAssetRequest request);
    void subscribe(const HostSession& session, const ControllerNotificationSubscription& subscription);

    RoutingContext context_;
    const HostFeatures& features_;
    HandshakeRoute& handshake_;
    ClientCatalog& catalog_;
    ClientActionRoute actions_;
    Subscription clientRemovals_;
    /// By client, while a refresh runs: whether another was asked for meanwhile. Requests that come while one
    /// runs share the one after it, so that a controller asking without end cannot start refreshes, and
    /// broadcasts to every controller, without end. Before the tasks, which leave it as they end.
    std::map<ClientID, bool> refreshes_;
    TaskScope tasks_;
};

} // namespace velk
