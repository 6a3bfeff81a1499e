#pragma once

#include "VELK_Zarn_Host/core/routing/routing_context.hpp"

namespace velk {

/// Hands a streamed sample to its client if it is in order and fresh, and the pointer is its sender's to
/// move.
void routeRealtime(const RoutingContext& context, const HostRequest& request,
                   const ClientRealtimeAction& action);
/// Lets go of the pointer that joysticks took through a client that has been removed, whose release cannot
/// come through it any more.
void releaseJoysticksOf(const RoutingContext& context, const ClientID& client);

} // namespace velk
