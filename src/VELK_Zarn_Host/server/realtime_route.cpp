#include "VELK_Zarn_Host/server/realtime_route.hpp"

namespace velk {
namespace {

constexpr Duration maximumSampleAge = 250ms;
constexpr auto pointer = ControllerInteractionResource::pointer;

bool movesPointer(const ClientRealtimeAction& action) {
    return action.behaviorID.ends_with("joystick.pointer") || action.behaviorID.ends_with("joystick.scroll");
}

} // namespace

void routeRealtime(const RoutingContext& context, const HostRequest& request,
                   const ClientRealtimeAction& action) {
    HostSession& session = *request.session;
    const bool isRelease = action.interaction.type == ClientInteractionType::joystickRelease;
    // The controller sends one release. If that is dropped below, nothing else would free the pointer, even
    // once its client is gone. A lease that a remote trackpad holds stays until its session ends.
    const bool heldPointer = context.leases.isOwner(pointer, session.deviceID);
    if (isRelease && session.joystickPointerClient) {
        session.joystickPointerClient.reset();
        context.leases.release(pointer, session.deviceID);
    }

    // Only a registered client's streams take a place in the gate.
    const auto adapter = context.clients.find(action.clientID);
    if (!adapter || !session.realtimeInputGate.accept(action.clientID, action.behaviorID, request.sequence))
        return;
    if (!isRelease && request.age > maximumSampleAge)
        return;
    if (action.expectedMappingRevision && *action.expectedMappingRevision != adapter->mappingRevision())
        return;
    if (context.macInteraction.readiness() != HostInteractionReadiness::ready)
        return context.macInteraction.requestDisplayWake();

    if (movesPointer(action) && isRelease && !heldPointer)
        return;
    if (movesPointer(action) && !isRelease) {
        if (const auto holder = context.leases.acquire(pointer, request.owner()))
            return session.send(wire_payload::ControllerBusy{{pointer, holder->name}});
        if (!heldPointer)
            session.joystickPointerClient = action.clientID;
    }
    adapter->realtime(action);
}

void releaseJoysticksOf(const RoutingContext& context, const ClientID& client) {
    for (const HostSessionPointer& session : context.sessions.all()) {
        if (session->joystickPointerClient == client) {
            session->joystickPointerClient.reset();
            context.leases.release(pointer, session->deviceID);
        }
    }
}

} // namespace velk
