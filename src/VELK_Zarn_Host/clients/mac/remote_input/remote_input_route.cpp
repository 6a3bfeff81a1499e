#include "VELK_Zarn_Host/clients/mac/remote_input/remote_input_route.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using enum RemoteInputFailure;
using enum RemoteInputSessionState;

// Input that is older than this would surprise the user more than its loss.
constexpr Duration oldestGesture = 250ms;
constexpr Duration oldestHeartbeat = 2s;
constexpr Duration oldestCommand = 1s;

constexpr const char* allowAccessibility = "Allow VELK Zarn Host in Accessibility settings";
constexpr const char* unlockToContinue = "Unlock the Mac to continue";

ControllerInteractionResource leaseOf(RemoteInputSurface surface) {
    return surface == RemoteInputSurface::trackpad ? ControllerInteractionResource::pointer
                                                   : ControllerInteractionResource::keyboard;
}

} // namespace

RemoteInputRoute::RemoteInputRoute(RoutingContext context, InputDevice& input)
    : context_(context), controller_(context.loop, input) {
    const auto reportEnd = [this](const Session& session, RemoteInputFailure failure, std::string message) {
        context_.leases.release(leaseOf(session.surface), session.ownerID);
        sendStatus(session, ended, failure, failure == permissionRequired ? allowAccessibility : message);
    };
    controller_.onSessionExpired = [=](const Session& session) {
        reportEnd(session, sessionUnavailable, "Remote input paused because its heartbeat stopped");
    };
    controller_.onSessionFailed = [=](const Session& session, RemoteInputFailure failure,
                                      const std::string& message) { reportEnd(session, failure, message); };
}

void RemoteInputRoute::handle(const HostRequest& request, const RemoteInputSessionRequest& asked) {
    const Session session{request.owner().id, asked.sessionID, asked.surface};
    if (asked.phase == RemoteInputSessionPhase::begin)
        return beginWhenReady(request, session);
    end(session);
    sendStatus(session, ended);
}

void RemoteInputRoute::beginWhenReady(const HostRequest& request, const Session& session) {
    const auto outcome = context_.macInteraction.perform(
        {.requestID = request.id,
         .ownerID = session.ownerID,
         .kind = fmt::format("remote.input.{}", rawValue(session.surface)),
         .execute = lifetime_.guard([this, request, session] { begin(request, session); }),
         .fail = lifetime_.guard([this, session](MacInteractionFailure failure) {
             if (failure == MacInteractionFailure::authenticationTimedOut)
                 sendStatus(session, blocked, authenticationRequired, unlockToContinue);
             else
                 sendStatus(session, blocked, sessionUnavailable, "The Mac desktop is unavailable");
         })});
    if (outcome.kind != MacInteractionCoordinator::Outcome::Kind::busy)
        return;
    if (context_.macInteraction.readiness() == HostInteractionReadiness::authenticationRequired)
        sendStatus(session, blocked, authenticationRequired, unlockToContinue);
    else
        sendStatus(session, blocked, controllerBusy, "The Mac is finishing another readiness request");
}

void RemoteInputRoute::begin(const HostRequest& request, const Session& session) {
    if (const auto* holder = context_.leases.holder(leaseOf(session.surface));
        holder && holder->id != session.ownerID)
        return sendStatus(session, blocked, controllerBusy, holder->name + " is using this input");

    const auto replaced = controller_.sessionOf(session.ownerID);
    if (const auto failure = controller_.beginSession(session))
        return sendStatus(session, blocked, failure,
                          failure == permissionRequired ? std::optional(allowAccessibility) : std::nullopt);
    if (replaced)
        context_.leases.release(leaseOf(replaced->surface), session.ownerID);
    context_.leases.acquire(leaseOf(session.surface), request.owner());
    // The session holds the pointer now, whoever took it: a joystick's release must not free it.
    if (session.surface == RemoteInputSurface::trackpad)
        request.session->joystickPointerClient.reset();
    sendStatus(session, active);
}

void RemoteInputRoute::end(const Session& named) {
    const auto actual = controller_.sessionOf(named.ownerID);
    if (!actual || actual->sessionID != named.sessionID)
        return;
    controller_.endSessions(named.ownerID);
    context_.leases.release(leaseOf(actual->surface), named.ownerID);
}

void RemoteInputRoute::handle(const HostRequest& request, const RemoteInputGesture& gesture) {
    if (request.age > (gesture.kind == RemoteInputGestureKind::heartbeat ? oldestHeartbeat : oldestGesture))
        return controller_.endStaleGesture(gesture, request.owner().id);
    Session session{request.owner().id, gesture.sessionID, RemoteInputSurface::trackpad};
    if (const auto actual = controller_.sessionOf(session.ownerID);
        actual && actual->sessionID == session.sessionID)
        session.surface = actual->surface;
    apply(session, [&] { return controller_.handleGesture(gesture, session.ownerID); });
}

void RemoteInputRoute::handle(const HostRequest& request, const RemoteInputCommand& command) {
    if (request.age > oldestCommand)
        return;
    const bool isClick = std::holds_alternative<remote_input_action::Click>(command.action);
    const Session session{request.owner().id, command.sessionID,
                          isClick ? RemoteInputSurface::trackpad : RemoteInputSurface::keyboard};
    apply(session, [&] { return controller_.handleCommand(command, session.ownerID); });
}

void RemoteInputRoute::apply(const Session& session,
                             const std::function<std::optional<RemoteInputFailure>()>& input) {
    const HostInteractionReadiness readiness = context_.macInteraction.readiness();
    const RemoteInputFailure notReady = readiness == HostInteractionReadiness::authenticationRequired
                                            ? authenticationRequired
                                            : sessionUnavailable;
    const auto failure = readiness == HostInteractionReadiness::ready ? input() : notReady;
    if (!failure)
        return;
    end(session);
    sendStatus(session, ended, failure,
               failure == permissionRequired ? allowAccessibility : "macOS did not accept the input");
}

void RemoteInputRoute::sendStatus(const Session& session, RemoteInputSessionState state,
                                  std::optional<RemoteInputFailure> failure,
                                  std::optional<std::string> recoveryMessage) const {
    if (const HostSessionPointer owner = context_.sessions.authorizedSession(session.ownerID))
        owner->send(wire_payload::RemoteInputSessionStatus{
            {session.sessionID, session.surface, state, failure, std::move(recoveryMessage)}});
}

} // namespace velk
