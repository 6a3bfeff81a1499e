#pragma once

#include "VELK_Zarn_Host/server/client_catalog.hpp"
#include "VELK_Zarn_Host/server/control_listener.hpp"
#include "VELK_Zarn_Host/server/session_lifecycle.hpp"

namespace velk {

/// The way from a new connection to an authorised session: protocol version, hello and pairing.
class HandshakeRoute : Pinned {
public:
    HandshakeRoute(RoutingContext context, const HostFeatures& features, HostLinkState& link,
                   SessionLifecycle& lifecycle, ControlListener& listener, const ClientCatalog& catalog)
        : context_(context),
          features_(features),
          link_(link),
          lifecycle_(lifecycle),
          listener_(listener),
          catalog_(catalog),
          pairingTurns_(context.loop, {.count = 64, .bytes = 0}),
          initialStates_(context.loop) {}

    /// Fixes the session's version and features. False when the envelope must go no further.
    bool negotiate(HostSession& session, const ControllerWireEnvelope& envelope);
    void hello(const HostSessionPointer& session, const DeviceHello& hello);

    /// False when the code is wrong or pairing is closed. The request has then been counted and refused.
    bool checkCode(HostSession& session, const PairingRequest& request);
    /// True when the request repeats the pairing accepted on this connection, which has then been answered.
    bool answersRepeat(HostSession& session, const PairingRequest& request) const;
    Task<> pair(HostSessionPointer session, PairingRequest request);
    void close(const HostSessionPointer& session) { lifecycle_.close(session); }

private:
    bool provesIdentity(const HostSession& session, const std::string& deviceID) const;
    wire_payload::PairingResult pairingResult(std::optional<ControllerActionFailure> failure) const;
    void sendInitialState(const HostSessionPointer& session);
    Task<> finishInitialState(HostSessionPointer session, HostClientAdapterRegistry::Adapter mac);

    RoutingContext context_;
    const HostFeatures& features_;
    HostLinkState& link_;
    SessionLifecycle& lifecycle_;
    ControlListener& listener_;
    const ClientCatalog& catalog_;
    SerialLane pairingTurns_;
    /// Sessions whose initial state waits for the Mac's refresh. A hello meanwhile needs no refresh of its
    /// own: the one under way ends after its state too, and one each would let a controller that repeats its
    /// hello start refreshes, and broadcasts to every controller, without end. Before the tasks, which leave
    /// it as they end.
    std::set<const HostSession*> finishingInitialState_;
    TaskScope initialStates_;
};

} // namespace velk
