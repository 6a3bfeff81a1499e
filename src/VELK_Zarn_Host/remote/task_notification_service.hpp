#pragma once

#include "VELK_Zarn_Host/core/host_context.hpp"
#include "VELK_Zarn_Host/core/routing/host_features.hpp"
#include "VELK_Zarn_Host/core/routing/host_identity.hpp"
#include "base/bounded_queue.hpp"
#include "base/keyed_queue.hpp"
#include "base/lanes.hpp"
#include "connectivity/relay/relay_url.hpp"
#include "domain/notification/transition_tracker.hpp"
#include "platform/http_client.hpp"
#include "platform/keychain.hpp"

namespace velk {

/// Pushes a notification to each subscribed controller when a task finishes, fails or needs its user. The
/// push relay sees only what it needs for routing. No request is retried, but only what the relay accepted is
/// recorded as done, so the controller's next identical subscription tries again.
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
    };

    /// One notification that waits for its turn to be sealed and sent.
    struct PendingEvent {
        std::string deviceID;
        std::string collapseID;
        Bytes credential;
        TaskNotificationRoute route;
        bool soundEnabled = false;
    };

    bool isWanted(const ControllerNotificationPreferences& preferences) const;
    void persistSubscriptions();
    /// The registration or revocation that waits, or else the one under way, for this controller.
    const PendingRegistration* latestRegistration(const std::string& deviceID) const;
    void enqueue(PendingRegistration registration);
    Task<> sendPendingRegistrations();
    Task<> registerToken(ControllerNotificationSubscription subscription, Bytes credential);
    Task<> revokeToken(std::string deviceID, std::optional<Bytes> credential);
    void enqueue(PendingEvent event);
    Task<> sendPendingEvents();
    /// Adds the host's and the controller's id to the body. Whether the relay accepted it; a failure is
    /// recorded in the diagnostics.
    Task<bool> post(std::string_view path, std::string deviceID, Bytes credential, Json::Object body);
    void recordFailure(std::string_view path, std::string_view reason);

    HostContext context_;
    HostIdentity identity_;
    ControllerKeychain& keychain_;
    HTTPClient& http_;
    CredentialSource credential_;
    std::optional<RelayURL> relayURL_;
    /// What each controller wants now.
    std::map<std::string, StoredSubscription> subscriptions_;
    /// What the relay accepted, which alone is stored: with the token in the keychain, it spares an
    /// identical subscription its registration. One whose revocation the relay did not accept stays, as not
    /// enabled, so that the controller's next refusal revokes it again.
    std::map<std::string, StoredSubscription> registered_;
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
    KeyedQueue<PendingEvent> pendingEvents_;
    int senders_ = 0;
    /// Only the first of a run of failed events is recorded: a relay that is down fails them all.
    bool isFailingEvents_ = false;
    TaskScope events_;
};

} // namespace velk
