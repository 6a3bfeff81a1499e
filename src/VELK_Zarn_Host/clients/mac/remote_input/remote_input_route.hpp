#pragma once

#include "VELK_Zarn_Host/clients/mac/remote_input/remote_input_controller.hpp"
#include "VELK_Zarn_Host/core/routing/host_features.hpp"
#include "VELK_Zarn_Host/core/routing/routing_context.hpp"

namespace velk {

/// Admits the remote trackpad and keyboard. A session holds the lease of its surface from its begin to its
/// end.
class RemoteInputRoute final : public RemoteInputRouting, Pinned {
public:
    RemoteInputRoute(RoutingContext context, InputDevice& input);

    void handle(const HostRequest& request, const RemoteInputSessionRequest& session) override;
    void handle(const HostRequest& request, const RemoteInputGesture& gesture) override;
    void handle(const HostRequest& request, const RemoteInputCommand& command) override;
    void endSessions(const std::string& controllerID) override { controller_.endSessions(controllerID); }

private:
    using Session = MacRemoteInputController::Session;

    void beginWhenReady(const HostRequest& request, const Session& session);
    void begin(const HostRequest& request, const Session& session);
    /// Ends the owner's session if it is this one, and frees the lease that it really holds.
    void end(const Session& named);
    /// Performs a gesture or command if the desktop is awake and unlocked. A failure ends the session.
    void apply(const Session& session, const std::function<std::optional<RemoteInputFailure>()>& input);
    void sendStatus(const Session& session, RemoteInputSessionState state,
                    std::optional<RemoteInputFailure> failure = {},
                    std::optional<std::string> recoveryMessage = {}) const;

    RoutingContext context_;
    MacRemoteInputController controller_;
    Lifetime lifetime_;
};

} // namespace velk
