#pragma once

#include "VELK_Zarn_Host/core/host_context.hpp"
#include "VELK_Zarn_Host/core/routing/host_features.hpp"
#include "VELK_Zarn_Host/core/routing/host_identity.hpp"
#include "base/bounded_queue.hpp"
#include "base/lanes.hpp"
#include "connectivity/relay/relay_url.hpp"
#include "domain/notification/transition_tracker.hpp"
#include "platform/http_client.hpp"
#include "platform/keychain.hpp"

namespace velk {

/// Pushes a notification to each subscribed controller when a task finishes, fails or needs its user. The
/// push relay sees only what it needs for routing. No request is retried.
class HostTaskNotificationService final : public TaskNotifying, Pinned {
public:
    using CredentialSource = std::function<std::optional<Bytes>(const std::string& controllerID)>;

    HostTaskNotificationService(HostContext context, HostIdentity identity, ControllerKeychain& keychain,
                                HTTPClient& http, CredentialSource credential);

    void observe(const ClientStateSnapshot& state, const ClientManifest& manifest) override;
    void applySubscription(const ControllerNotificationSubscription& subscription,
                           const Bytes& credential) override;
    void removeSubscription(const std::string& controllerID, const std::optional<Bytes>& credential) override;

private:
    /// Its push token is in the keychain.
    struct StoredSubscription {
        std::string deviceID;
        APNsEnvironment environment{};
        ControllerNotificationPreferences preferences;
        VELK_RECORD(StoredSubscription, deviceID, environment, preferences);
    };

    /// A registration, or without a subscription a revocation, that waits for the one before it.
    struct PendingRegistration {
        std::string deviceID;
        std::optional<ControllerNotificationSubscription> subscription;
        std::optional<Bytes> credential;
        bool isUnchanged = false;
    };

    /// One notification that waits for its turn to be sealed and sent.
    struct PendingEvent {
        /// The controller and the collapse id.
        std::string key;
        std::string deviceID;
        Bytes credential;
        TaskNotificationRoute route;
        bool soundEnabled = false;
    };

    bool isWanted(const ControllerNotificationPreferences& preferences) const;
    void persistSubscriptions();
    /// Whether the registration that waits or is under way for this controller is this one.
    bool isRegistering(const ControllerNotificationSubscription& subscription) const;
    void enqueue(PendingRegistration registration);
    Task<> sendPendingRegistrations();
    Task<> registerToken(ControllerNotificationSubscription subscription, Bytes credential, bool isUnchanged);
    Task<> revokeToken(std::string deviceID, std::optional<Bytes> credential);
    void postEvent(const TaskNotificationTransition& transition, const ClientID& client);
    void enqueue(PendingEvent event);
    Task<> sendPendingEvents();
    /// Adds the host's and the controller's id to the body.
    Task<> post(std::string_view path, std::string deviceID, Bytes credential, Json::Object body);

    HostContext context_;
    HostIdentity identity_;
    ControllerKeychain& keychain_;
    HTTPClient& http_;
    CredentialSource credential_;
    std::optional<RelayURL> relayURL_;
    std::map<std::string, StoredSubscription> subscriptions_;
    /// The tokens known to be in the keychain since this start: an unchanged subscription with one of them
    /// is not even looked up again.
    std::map<std::string, Bytes> savedTokens_;
    std::map<ClientID, TaskNotificationTransitionTracker> trackers_;
    /// One after another, so that the last of a quick off and on is the one that counts; and no more than one
    /// waits for each controller, the newest, however fast a phone sends them.
    BoundedQueue<PendingRegistration> pendingRegistrations_;
    std::optional<PendingRegistration> registrationUnderWay_;
    bool isSendingRegistrations_ = false;
    TaskScope registrations_;
    /// One for each controller and collapse id, in the order they first came: a task that flaps many times
    /// between two phases waits as one notification, the newest.
    BoundedQueue<PendingEvent> pendingEvents_;
    int senders_ = 0;
    TaskScope events_;
};

} // namespace velk
