#include "VELK_Zarn_Host/core/routing/host_session_manager.hpp"

namespace velk {

std::vector<HostSessionPointer> HostSessionManager::authorizedSessions() const {
    std::vector<HostSessionPointer> authorized;
    std::ranges::copy_if(sessions_, std::back_inserter(authorized), &HostSession::authorized);
    return authorized;
}

HostSessionPointer HostSessionManager::authorizedSession(std::string_view deviceID) const {
    const auto authorized = authorizedSessions();
    const HostSessionPointer* found = findBy(authorized, &HostSession::deviceID, deviceID);
    return found ? *found : nullptr;
}

bool HostSessionManager::anySessionPrefersSidebarOrder(const ClientID& client) const {
    return std::ranges::any_of(authorizedSessions(), [&](const HostSessionPointer& session) {
        const TaskKeyOrder* order = lookUp(session->taskKeyOrderByClient, client);
        return order && *order == TaskKeyOrder::sidebar;
    });
}

void HostSessionManager::broadcast(ControllerWirePayload payload) const {
    // A client's whole state may be large: the last session takes it, and only the others get copies.
    const auto sessions = authorizedSessions();
    if (sessions.empty())
        return;
    for (std::size_t index = 0; index + 1 < sessions.size(); ++index)
        sessions[index]->send(payload);
    sessions.back()->send(std::move(payload));
}

} // namespace velk
