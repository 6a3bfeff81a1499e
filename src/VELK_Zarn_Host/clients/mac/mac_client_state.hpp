#pragma once

#include "domain/client/state.hpp"
#include "domain/mac/keep_awake_duration.hpp"
#include "domain/mac/mac_state.hpp"

namespace velk {

ClientStateSnapshot macClientState(const MacStateSnapshot& mac,
                                   const std::vector<MacApplicationDescriptor>& catalog,
                                   const MacApplicationSourcesSnapshot& sources,
                                   MacKeepAwakeDuration keepAwake);

} // namespace velk
