#pragma once

#include "domain/link/hello.hpp"
#include "domain/link/host_link.hpp"

namespace velk {

/// A host that a controller found on the local network.
struct DiscoveredHost {
    std::string id;
    std::string name;
    std::string endpointDescription;
    std::int64_t protocolMajor = 0;
    std::int64_t protocolMinor = 0;
    bool isPairingAvailable = false;
    ControllerProtocolSupport protocolSupport = {protocolMajor, protocolMajor};
    std::optional<ControllerSoftwareVersion> softwareVersion;
    bool operator==(const DiscoveredHost&) const = default;
};

struct PairedHost {
    std::string id;
    std::string name;
    std::optional<HostRemoteConfiguration> remoteConfiguration;
    VELK_RECORD(PairedHost, id, name, remoteConfiguration);
};

/// The hosts that a controller remembers, and the one that it uses.
struct HostRegistry {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::string_view storageKey = "controllerHosts.v1";
    static constexpr std::string_view legacyHelperIDKey = "mac.savedHelperID";
    static constexpr std::string_view legacyHelperNameKey = "mac.savedHelperName";

    std::int64_t version = currentVersion;
    std::vector<PairedHost> pairedHosts;
    std::optional<std::string> activeHostID;

    std::optional<PairedHost> activeHost() const;
    /// A known host keeps its place, and its relay settings unless `host` brings others.
    void upsert(PairedHost host);
    /// False for a host that is not remembered.
    bool activate(const std::string& hostID);
    void remove(std::string hostID);
    /// Drops empty and repeated identifiers, and an active host that is not remembered.
    void normalize();

    VELK_RECORD(HostRegistry, version, pairedHosts, activeHostID);
};

/// What a controller knows about hosts and about its link.
struct HostConnectionState {
    HostConnectionPhase phase = HostConnectionPhase::unavailable;
    std::optional<std::string> activeHostID;
    std::optional<std::string> activeHostName;
    std::vector<PairedHost> pairedHosts;
    std::vector<DiscoveredHost> discoveredHosts;
    std::set<HelperCapability> capabilities;
    std::optional<std::string> pairingHostID;
    std::optional<std::string> pairingError;
    std::optional<ControllerCompatibilityIssue> compatibilityIssue;
    HostInteractionState interactionState;
    std::optional<ControllerConnectionPath> connectionPath;
    std::optional<HostRemoteFailure> remoteFailure;

    static HostConnectionState unavailable() { return {}; }
    bool isDiscovered(const std::string& hostID) const;

    bool operator==(const HostConnectionState&) const = default;
};

} // namespace velk
