#include "VELK_Zarn_Host/server/session_lifecycle.hpp"

#include "connectivity/network_constants.hpp"

namespace velk {

void SessionLifecycle::open(std::unique_ptr<ControllerByteTransport> transport,
                            ControllerConnectionPath path) {
    const auto session = std::make_shared<HostSession>(context_.loop, std::move(transport), path);
    const std::weak_ptr weak = session;
    session->wire.onStateChange = [this, weak](const TransportState& state) {
        // A send can fail at once, and whoever is sending does not expect the session to close under it.
        context_.loop.post(lifetime_.guard([this, weak, state] {
            if (const auto alive = weak.lock(); alive && !alive->isClosed)
                stateChanged(alive, state);
        }));
    };
    session->wire.onEnvelope = [this, weak](ControllerFrameCodec::Received received,
                                            ControllerWireConnection::Timing) {
        if (const auto alive = weak.lock())
            onEnvelope_(alive, std::move(received));
    };
    admission_.admit(session);
    context_.sessions.add(session);
    session->wire.start();
}

void SessionLifecycle::stateChanged(const HostSessionPointer& session, const TransportState& state) {
    using enum TransportState::Phase;
    if (state.phase == setup)
        return;
    if (state.phase == ready) {
        // Its hello may have come first.
        if (session->authorized)
            return settle();
        admission_.handshaken(session);
        link_.isAuthenticating = admission_.isAuthenticating();
        return link_.showAuthenticating();
    }
    // A wrong pairing key has been counted as its handshake refused it.
    close(session);
}

void SessionLifecycle::authorize(const HostSessionPointer& session, const std::string& deviceID,
                                 const std::string& deviceName) {
    if (const auto older = context_.sessions.authorizedSession(deviceID); older && older != session)
        end(older);
    if (session->deviceID != deviceID)
        deauthorize(*session);

    session->deviceID = deviceID;
    session->deviceName = deviceName;
    session->authorized = true;
    admission_.release(*session);
    link_.connectedControllers.edit().try_emplace(deviceID);
    settle();
}

void SessionLifecycle::close(HostSessionPointer session) {
    end(session);
    if (link_.connectedControllers->empty() && features_.dictation)
        features_.dictation->lastControllerLeft();
    settle();
}

void SessionLifecycle::disconnectController(const std::string& deviceID, const HostSessionPointer& spared) {
    const std::string identity = ControllerNetworkConstants::devicePSKIdentity(deviceID);
    for (const HostSessionPointer& session : std::vector(context_.sessions.all())) {
        if (session != spared &&
            (session->deviceID == deviceID || session->wire.authenticatedIdentity() == identity))
            close(session);
    }
}

void SessionLifecycle::end(const HostSessionPointer& session) {
    session->isClosed = true;
    session->wire.cancel();
    context_.sessions.remove(session);
    admission_.release(*session);
    deauthorize(*session);
}

void SessionLifecycle::settle() {
    link_.isAuthenticating = admission_.isAuthenticating();
    link_.settle();
}

void SessionLifecycle::deauthorize(HostSession& session) {
    if (!std::exchange(session.authorized, false))
        return;
    const std::string& id = session.deviceID;
    link_.connectedControllers.edit().erase(id);

    context_.macInteraction.cancelPendingAction(id);
    if (features_.desktopPreview)
        features_.desktopPreview->disconnectController(id);
    const auto released = context_.leases.releaseAll(id);
    if (features_.remoteInput)
        features_.remoteInput->endSessions(id);
    if (features_.dictation && released.contains(ControllerInteractionResource::dictation))
        features_.dictation->leaseHolderLeft();
}

} // namespace velk
