#pragma once

#include "VELK_Zarn_Host/core/routing/host_session.hpp"
#include "VELK_Zarn_Host/core/routing/interaction_leases.hpp"
#include "VELK_Zarn_Host/core/routing/request_tracer.hpp"

namespace velk {

/// Who sent a message, and when. A route keeps a copy until it has replied.
struct HostRequest {
    /// The envelope's message identifier.
    UUID id;
    std::uint64_t sequence = 0;
    /// From the controller's clock to the host's at arrival. Never negative.
    Duration age{};
    HostSessionPointer session;
    /// Only for client and dictation actions.
    std::shared_ptr<const RequestTrace> trace;

    /// Named as the controllers that it blocks are told of it.
    ControllerInteractionLeaseManager::Owner owner() const {
        return {session->deviceID, session->deviceName.empty() ? "Another controller" : session->deviceName};
    }
    std::optional<ObservabilityTraceContext> traceContext() const {
        return trace ? std::optional(trace->context) : std::nullopt;
    }
};

} // namespace velk
