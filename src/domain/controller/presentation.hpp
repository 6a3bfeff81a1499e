#pragma once

#include "domain/controller/key_slot.hpp"
#include "domain/link/host_link.hpp"
#include "domain/link/versions.hpp"

namespace velk {

VELK_ENUM(ConnectionCapability, simulationOnly, standalone, hostUnavailable, hostConnected);

struct ControllerConnectionPresentation {
    ConnectionCapability capability{};
    HostConnectionPhase hostPhase{};
    std::string label;
    std::optional<ControllerCompatibilityIssue> compatibilityIssue;
    bool operator==(const ControllerConnectionPresentation&) const = default;
};

/// How the board presents the active client.
struct ControllerClientPresentation {
    ControllerSurfaceStyle surfaceStyle{};
    std::vector<ControllerKeySlot> keySlots;
    ControllerConnectionPresentation connection;
    std::set<ControllerCapability> capabilities;

    /// Before any client or host is known.
    static ControllerClientPresentation local();

    bool operator==(const ControllerClientPresentation&) const = default;
};

} // namespace velk
