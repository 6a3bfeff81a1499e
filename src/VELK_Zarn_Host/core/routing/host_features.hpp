#pragma once

// All that the server knows of the features.

#include "VELK_Zarn_Host/core/routing/host_request.hpp"
#include "platform/local_network.hpp"

namespace velk {

class DictationRouting {
public:
    virtual ~DictationRouting() = default;

    /// Only from authorised sessions. The route answers, and finishes the request's trace.
    virtual void handle(const HostRequest& request, DictationAction action) = 0;
    virtual const TranscriptionStateSnapshot& state() const = 0;

    /// A controller's "composer.submit" has succeeded.
    virtual void releaseFrozenTarget(const std::string& submitterID, const ClientID& client,
                                     const std::optional<std::string>& targetID) = 0;
    /// The holder of the dictation lease has gone, and the lease is free again.
    virtual void leaseHolderLeft() = 0;
    /// A session has closed, and no authorised one is left.
    virtual void lastControllerLeft() = 0;
};

class DesktopPreviewRouting {
public:
    virtual ~DesktopPreviewRouting() = default;

    /// Only from authorised sessions.
    virtual void handle(const HostRequest& request, const DesktopPreviewSessionRequest& preview) = 0;
    /// Drops its grants and closes its media connections.
    virtual void disconnectController(const std::string& controllerID) = 0;
    /// Replaces the media listener and returns its port; absent when it could not be opened.
    virtual std::optional<std::uint16_t> startListener(PreSharedKeySource keys) = 0;
};

/// It hears only from authorised sessions that have negotiated the feature. Their freshness is its to judge.
class RemoteInputRouting {
public:
    virtual ~RemoteInputRouting() = default;

    virtual void handle(const HostRequest& request, const RemoteInputSessionRequest& session) = 0;
    virtual void handle(const HostRequest& request, const RemoteInputGesture& gesture) = 0;
    virtual void handle(const HostRequest& request, const RemoteInputCommand& command) = 0;
    /// The controller has gone, and its leases are free again.
    virtual void endSessions(const std::string& controllerID) = 0;
};

/// The pointer, for the click of the joystick that all clients share.
class NavigationPointer {
public:
    virtual ~NavigationPointer() = default;

    /// Absent on success.
    virtual std::optional<ControllerActionFailure> performNavigationPointerClick() = 0;
};

class RemoteLink {
public:
    virtual ~RemoteLink() = default;

    virtual void start() = 0;
    virtual ControllerRemoteConfiguration configuration() const = 0;
    virtual void provisionController(const std::string& controllerID) = 0;
    virtual void revokeController(const std::string& controllerID) = 0;
};

class TaskNotifying {
public:
    virtual ~TaskNotifying() = default;

    virtual void observe(const ClientStateSnapshot& state, const ClientManifest& manifest) = 0;
    virtual void applySubscription(const ControllerNotificationSubscription& subscription,
                                   const Bytes& credential) = 0;
    virtual void removeSubscription(const std::string& controllerID,
                                    const std::optional<Bytes>& credential) = 0;
};

/// The requests for a feature that is null are answered as unavailable.
struct HostFeatures {
    DictationRouting* dictation = nullptr;
    DesktopPreviewRouting* desktopPreview = nullptr;
    RemoteInputRouting* remoteInput = nullptr;
    NavigationPointer* pointer = nullptr;
    RemoteLink* remote = nullptr;
    TaskNotifying* taskNotifications = nullptr;
};

} // namespace velk
