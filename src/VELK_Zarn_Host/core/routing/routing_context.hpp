#pragma once

#include "VELK_Zarn_Host/core/host_client_adapter_registry.hpp"
#include "VELK_Zarn_Host/core/host_context.hpp"
#include "VELK_Zarn_Host/core/routing/host_identity.hpp"
#include "VELK_Zarn_Host/core/routing/host_request.hpp"
#include "VELK_Zarn_Host/core/routing/host_session_manager.hpp"
#include "VELK_Zarn_Host/link/mac_interaction_coordinator.hpp"
#include "VELK_Zarn_Host/link/pairing_controller.hpp"

namespace velk {

/// The server's state that every route works with. Copy it freely: the server outlives the routes.
struct RoutingContext : HostContext {
    const HostIdentity& identity;
    HostSessionManager& sessions;
    ControllerInteractionLeaseManager& leases;
    RequestTracer& tracer;
    MacInteractionCoordinator& macInteraction;
    PairingController& pairing;
    HostClientAdapterRegistry& clients;
};

} // namespace velk
