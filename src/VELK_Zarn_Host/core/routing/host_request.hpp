#pragma once

#include "VELK_Zarn_Host/core/routing/host_session.hpp"
#include "VELK_Zarn_Host/core/routing/interaction_leases.hpp"
#include "VELK_Zarn_Host/core/routing/request_tracer.hpp"

namespace velk {

/// Said to a controller whose request finds as many of its session's requests open as may be.
inline constexpr std::string_view overBudgetDetail = "Too many requests from this controller are still open";
inline constexpr std::string_view overBudgetFailureCode = "host.tooManyOpenRequests";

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
    /// The request's place among its session's open requests, for those that wait for their answer. Every
    /// copy shares it: the place is given back when the last copy goes.
    WorkBudget::Claim work;

    /// Named as the controllers that it blocks are told of it.
    ControllerInteractionLeaseManager::Owner owner() const {
        return {session->deviceID, session->deviceName.empty() ? "Another controller" : session->deviceName};
    }
    std::optional<ObservabilityTraceContext> traceContext() const {
        return trace ? std::optional(trace->context) : std::nullopt;
    }
};

} // namespace velk
