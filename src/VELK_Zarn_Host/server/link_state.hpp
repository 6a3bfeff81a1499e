#pragma once

#include "base/observable.hpp"
#include "domain/link/versions.hpp"

namespace velk {

struct HostLinkStatus {
    enum class Phase {
        stopped,
        waiting,
        failed,
        starting,
        available,
        authenticating,
        connected,
        updateRequired
    };

    Phase phase = Phase::starting;
    /// Only for the first three.
    std::string reason;

    friend bool operator==(const HostLinkStatus&, const HostLinkStatus&) = default;
};

std::string title(const HostLinkStatus& status);

struct ListenerPorts {
    std::uint16_t control = 0;
    /// 0 while Desktop View does not listen.
    std::uint16_t media = 0;

    friend bool operator==(const ListenerPorts&, const ListenerPorts&) = default;
};

/// What the user is shown of the link.
struct HostLinkState : Pinned {
    /// With the version that each has reported.
    using Controllers = std::map<std::string, std::optional<ControllerSoftwareVersion>>;

    explicit HostLinkState(ChangeNotifier& changes)
        : status(changes), compatibilityIssue(changes), connectedControllers(changes), ports(changes) {}

    /// `connected` once a controller has said hello, whoever else still authenticates; else `authenticating`
    /// while a connection does, or `available`. A demand for an update stays in view.
    void settle() {
        using enum HostLinkStatus::Phase;
        if (!*compatibilityIssue)
            status = {!connectedControllers->empty() ? connected
                      : isAuthenticating             ? authenticating
                                                     : available};
    }
    /// A connection has finished its handshake.
    void showAuthenticating() {
        if (!*compatibilityIssue)
            status = {HostLinkStatus::Phase::authenticating};
    }

    /// Whether a connection has finished its handshake and not yet authorised.
    bool isAuthenticating = false;

    Observable<HostLinkStatus> status;
    Observable<std::optional<ControllerCompatibilityIssue>> compatibilityIssue;
    Observable<Controllers> connectedControllers;
    Observable<std::optional<ListenerPorts>> ports;
};

} // namespace velk
