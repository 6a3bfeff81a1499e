#pragma once

#include "VELK_Zarn_Host/core/routing/host_session.hpp"

namespace velk {

/// The open sessions. A controller has at most one that is authorised.
class HostSessionManager : Pinned {
public:
    void add(HostSessionPointer session) { sessions_.push_back(std::move(session)); }
    void remove(const HostSessionPointer& session) { std::erase(sessions_, session); }

    const std::vector<HostSessionPointer>& all() const { return sessions_; }
    std::vector<HostSessionPointer> authorizedSessions() const;
    /// Null when the controller is not connected.
    HostSessionPointer authorizedSession(std::string_view deviceID) const;
    bool anySessionPrefersSidebarOrder(const ClientID& client) const;

    /// To every authorised session.
    void broadcast(ControllerWirePayload payload) const;

private:
    std::vector<HostSessionPointer> sessions_;
};

} // namespace velk
