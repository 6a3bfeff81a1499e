#pragma once

#include "base/codec.hpp"

namespace velk {

/// Whether the Mac can take input right now.
VELK_ENUM(HostInteractionReadiness, ready, displayOff, waking, authenticationRequired, sessionUnavailable);

struct HostInteractionState {
    HostInteractionReadiness readiness = HostInteractionReadiness::sessionUnavailable;
    /// Rises by one with each change of readiness.
    std::uint64_t sequence = 0;

    static constexpr HostInteractionState unavailable() { return {}; }

    VELK_RECORD(HostInteractionState, readiness, sequence);
};

VELK_ENUM(ControllerConnectionPath, local, peerToPeer, remote);
VELK_ENUM(HostRemoteFailure, notProvisioned, hostOffline, relayUnavailable, authenticationFailed, revoked,
          protocolMismatch);
VELK_ENUM(HostConnectionPhase, unavailable, discovering, pairing, connecting, connected, reconnecting,
          incompatible);

std::string_view title(HostConnectionPhase phase);

/// The relay settings that the host sends to a controller.
struct ControllerRemoteConfiguration {
    std::string hostID;
    bool enabled = false;
    std::optional<std::string> relayURL;
    std::int64_t protocolVersion = 1;
    VELK_RECORD(ControllerRemoteConfiguration, hostID, enabled, relayURL, protocolVersion);
};
VELK_CODER(ControllerRemoteConfiguration);

/// The relay settings that a controller keeps for a paired host.
struct HostRemoteConfiguration {
    std::string relayURL;
    std::int64_t protocolVersion = 1;
    VELK_RECORD(HostRemoteConfiguration, relayURL, protocolVersion);
};
VELK_CODER(HostRemoteConfiguration);

} // namespace velk
