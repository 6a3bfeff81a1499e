#pragma once

#include "VELK_Zarn_Host/core/routing/host_features.hpp"
#include "VELK_Zarn_Host/core/routing/routing_context.hpp"
#include "VELK_Zarn_Host/server/connection_admission.hpp"
#include "VELK_Zarn_Host/server/link_state.hpp"

namespace velk {

/// Opens, authorises and closes sessions, and sees to it that a controller which has gone holds nothing.
class SessionLifecycle : Pinned {
public:
    using EnvelopeHandler = std::function<void(const HostSessionPointer&, ControllerFrameCodec::Received)>;

    SessionLifecycle(RoutingContext context, const HostFeatures& features, HostLinkState& link,
                     EnvelopeHandler onEnvelope)
        : context_(context),
          features_(features),
          link_(link),
          onEnvelope_(std::move(onEnvelope)),
          admission_(context.loop, [this](const HostSessionPointer& session) { close(session); }) {}

    void open(std::unique_ptr<ControllerByteTransport> transport, ControllerConnectionPath path);
    /// Makes it the one session of that controller.
    void authorize(const HostSessionPointer& session, const std::string& deviceID,
                   const std::string& deviceName);
    void close(HostSessionPointer session);
    /// Closes every session that names the controller or was opened with its key, but for `spared`.
    void disconnectController(const std::string& deviceID, const HostSessionPointer& spared = nullptr);

private:
    void stateChanged(const HostSessionPointer& session, const TransportState& state);
    void end(const HostSessionPointer& session);
    void deauthorize(HostSession& session);
    void settle();

    RoutingContext context_;
    const HostFeatures& features_;
    HostLinkState& link_;
    EnvelopeHandler onEnvelope_;
    ConnectionAdmission admission_;
    Lifetime lifetime_;
};

} // namespace velk
