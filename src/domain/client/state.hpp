#pragma once

#include "domain/client/manifest.hpp"

namespace velk {

VELK_ENUM(ClientServicePhase, unavailable, starting, ready, permissionRequired, authenticationRequired,
          incompatible, failed);
VELK_ENUM(ClientResourcePhase, idle, active, waitingForApproval, waitingForInput, completedUnread, failed,
          unknown);

enum class ClientServiceAvailability {
    ready,
    starting,
    unavailable,
    permissionRequired,
    authenticationRequired,
    incompatible,
    failed
};

/// Their values are decimal integers.
namespace ClientResourceMetadataKey {
inline constexpr char applicationDockIndex[] = "application.dockIndex";
inline constexpr char applicationRecentIndex[] = "application.recentIndex";
inline constexpr char taskSidebarIndex[] = "task.sidebarIndex";
inline constexpr char taskRecentIndex[] = "task.recentIndex";
} // namespace ClientResourceMetadataKey

/// A task or an application that a client offers to the board.
struct ClientResource {
    std::string id;
    std::string title;
    std::string subtitle;
    Date updatedAt;
    ClientResourcePhase phase{};
    std::optional<std::string> source;
    std::optional<std::string> iconToken;
    std::map<std::string, std::string> metadata;
    VELK_RECORD(ClientResource, id, title, subtitle, updatedAt, phase, source, iconToken, metadata);
};

/// In JSON, an array of its two bounds.
struct ClosedRange {
    double lowerBound = 0;
    double upperBound = 0;
    friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};
VELK_CODER(ClosedRange);

struct ClientBehaviorState {
    std::string behaviorID;
    bool isAvailable = true;
    bool isActive = false;
    std::optional<ClientValue> value;
    std::optional<std::string> displayValue;
    std::vector<ClientOption> options;
    std::optional<std::string> selectedOptionID;
    std::optional<ClosedRange> range;
    VELK_RECORD(ClientBehaviorState, behaviorID, isAvailable, isActive, value, displayValue, options,
                selectedOptionID, range);
};

struct ClientStateSnapshot {
    ClientID clientID;
    ClientServicePhase servicePhase{};
    std::string detail;
    std::optional<std::string> runtimeVersion;
    std::vector<ClientResource> resources;
    std::optional<std::string> selectedResourceID;
    /// Changes with the mapping of resources to keys. Actions quote it back.
    std::uint64_t mappingRevision = 0;
    std::map<std::string, ClientBehaviorState> behaviorStates;
    std::uint64_t sequence = 0;
    /// Shared by a client whose one state goes out both in its broadcast and in its results.
    EncodingCache encodingCache;

    ClientServiceAvailability serviceAvailability() const;

    VELK_RECORD(ClientStateSnapshot, clientID, servicePhase, detail, runtimeVersion, resources,
                selectedResourceID, mappingRevision, behaviorStates, sequence);
};

} // namespace velk
