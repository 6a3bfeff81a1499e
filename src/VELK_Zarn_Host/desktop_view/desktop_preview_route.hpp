#pragma once

#include "VELK_Zarn_Host/core/routing/host_features.hpp"
#include "VELK_Zarn_Host/core/routing/routing_context.hpp"
#include "VELK_Zarn_Host/desktop_view/desktop_preview_service.hpp"

#include <list>

namespace velk {

/// Desktop View's ways in: requests for a grant on the control link, and media connections from its own
/// listener and from the relay.
class DesktopPreviewRoute final : public DesktopPreviewRouting, Pinned {
public:
    struct Platform {
        LocalNetwork& network;
        DesktopPreviewCaptureProviding& capture;
        SystemLog& log;
        /// Asked afresh for every request and every sample; it never prompts.
        std::function<bool()> screenRecordingGranted;
        /// Whether there is a display at all. Without one, no permission would help.
        std::function<bool()> hasDisplay;
        /// Brings the host's own permission flags, which it reads only now and then, up to date.
        std::function<void()> refreshPermissions;
    };

    DesktopPreviewRoute(RoutingContext context, Platform platform);

    void handle(const HostRequest& request, const DesktopPreviewSessionRequest& preview) override;
    void disconnectController(const std::string& controllerID) override {
        service_.disconnectController(controllerID);
    }
    std::optional<std::uint16_t> startListener(PreSharedKeySource keys) override;

    void acceptRelayedDesktopPreview(std::unique_ptr<ControllerByteTransport> transport) {
        service_.adoptMediaConnection(std::move(transport), ControllerConnectionPath::remote);
    }

private:
    std::optional<DesktopPreviewSessionFailure>
    reasonToRefuse(const HostSession& session, const DesktopPreviewSessionRequest& preview) const;
    /// A local session's request waits a moment for the media listener, if none runs, and keeps its place
    /// among the session's open requests meanwhile.
    void grant(const HostSessionPointer& session, const DesktopPreviewSessionRequest& preview,
               WorkBudget::Claim work);
    std::optional<DesktopPreviewFailureReason> sessionFailureReason() const;

    struct Waiting {
        std::weak_ptr<HostSession> session;
        DesktopPreviewSessionRequest preview;
        WorkBudget::Claim work;
        Timer deadline;
    };

    RoutingContext context_;
    Platform platform_;
    DesktopPreviewHostService service_;
    std::unique_ptr<NetworkListener> listener_;
    std::list<Waiting> waiting_;
    Lifetime lifetime_;
};

} // namespace velk
