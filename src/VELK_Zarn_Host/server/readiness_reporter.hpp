#pragma once

#include "VELK_Zarn_Host/core/routing/routing_context.hpp"

namespace velk {

/// Tells controllers of each change of the desktop's readiness, and the diagnostics of every step.
Subscription reportReadiness(RoutingContext context);

} // namespace velk
