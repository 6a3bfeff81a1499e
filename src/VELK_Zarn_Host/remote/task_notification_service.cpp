#include "VELK_Zarn_Host/remote/task_notification_service.hpp"

#include "base/crypto.hpp"
#include "connectivity/relay/task_notification_crypto.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

constexpr std::string_view subscriptionsKey = "helper.notificationSubscriptions.v1";
/// Beyond these, the oldest waiting notification gives way: a late notification is worth less than none.
constexpr std::size_t maximumPendingEvents = 1024;
/// Titles of real tasks are a line, so 1,024 of them are well below this; a custom client's titles may be
/// up to a mebibyte each, and without it a slow relay would keep a gigabyte of them waiting.
constexpr std::size_t maximumPendingBytes = 16 << 20;
constexpr int maximumConcurrentEvents = 4;

std::string tokenAccount(const std::string& deviceID) {
    return "notification.apns." + deviceID;
}

std::string base64URLDigest(std::string_view text) {
    return base64URLEncoded(sha256(asBytes(text)));
}

/// The same for every notification of one kind about one task, so that the newest replaces the others.
std::string eventIdentifier(const TaskNotificationRoute& route) {
    return base64URLDigest(fmt::format("{}:{}:{}:{}", route.hostID, route.clientID.rawValue, route.resourceID,
                                       rawValue(route.kind)));
}

/// What one waiting notification holds beyond its fixed fields.
std::size_t heldBytes(const std::string& key, const auto& event) {
    return key.size() + event.deviceID.size() + event.credential.size() + event.route.resourceID.size() +
           event.route.resourceTitle.size() + event.route.clientID.rawValue.size() +
           event.route.hostName.size();
}

} // namespace

HostTaskNotificationService::HostTaskNotificationService(HostContext context, HostIdentity identity,
                                                         ControllerKeychain& keychain, HTTPClient& http,
                                                         CredentialSource credential)
    : context_(context),
      identity_(std::move(identity)),
      keychain_(keychain),
      http_(http),
      credential_(std::move(credential)),
      relayURL_(RelayURL::parse(context.info["VELKNotificationRelayURL"].string().value_or(""))),
      registrations_(context.loop),
      events_(context.loop) {
    if (const auto stored = context.defaults.getEncoded<std::vector<StoredSubscription>>(subscriptionsKey)) {
        for (const StoredSubscription& subscription : *stored)
            subscriptions_[subscription.deviceID] = subscription;
    }
}

bool HostTaskNotificationService::isWanted(const ControllerNotificationPreferences& preferences) const {
    return preferences.isEnabled && !preferences.disabledHostIDs.contains(identity_.helperID);
}

void HostTaskNotificationService::applySubscription(const ControllerNotificationSubscription& subscription,
                                                    const Bytes& credential) {
    const StoredSubscription* known = lookUp(subscriptions_, subscription.deviceID);
    if (!isWanted(subscription.preferences) || !subscription.apnsToken || subscription.apnsToken->empty()) {
        if (known)
            removeSubscription(subscription.deviceID, credential);
        return;
    }
    const StoredSubscription stored{subscription.deviceID, subscription.environment,
                                    subscription.preferences};
    const bool isUnchanged = known && *known == stored;
    registrations_.enqueue(registerToken(subscription, credential, isUnchanged));
    if (isUnchanged)
        return;
    subscriptions_[stored.deviceID] = stored;
    persistSubscriptions();
}

void HostTaskNotificationService::removeSubscription(const std::string& controllerID,
                                                     const std::optional<Bytes>& credential) {
    registrations_.enqueue(revokeToken(controllerID, credential));
    subscriptions_.erase(controllerID);
    persistSubscriptions();
    // What still waits for its turn was meant for a controller that no longer wants it.
    std::erase_if(pendingOrder_, [&](const std::string& key) {
        const auto waiting = pendingEvents_.find(key);
        if (waiting->second.deviceID != controllerID)
            return false;
        pendingBytes_ -= heldBytes(key, waiting->second);
        pendingEvents_.erase(waiting);
        return true;
    });
}

void HostTaskNotificationService::persistSubscriptions() {
    std::vector<StoredSubscription> list;
    for (const auto& [deviceID, subscription] : subscriptions_)
        list.push_back(subscription);
    context_.defaults.setEncoded(subscriptionsKey, list);
}

Task<> HostTaskNotificationService::registerToken(ControllerNotificationSubscription subscription,
                                                  Bytes credential, bool isUnchanged) {
    try {
        if (isUnchanged &&
            co_await keychain_.read(tokenAccount(subscription.deviceID)) == subscription.apnsToken)
            co_return;
        co_await keychain_.save(tokenAccount(subscription.deviceID), *subscription.apnsToken);
    } catch (const ControllerKeychainError&) {
        // The stored token only spares the relay a repeated registration.
    }
    co_await post("v1/registrations", subscription.deviceID, std::move(credential),
                  {{"apnsToken", encodeHex(*subscription.apnsToken)},
                   {"environment", toJson(subscription.environment)},
                   {"soundEnabled", subscription.preferences.soundEnabled},
                   {"enabledKinds", toJson(subscription.preferences.enabledKinds)}});
}

Task<> HostTaskNotificationService::revokeToken(std::string deviceID, std::optional<Bytes> credential) {
    try {
        co_await keychain_.remove(tokenAccount(deviceID));
    } catch (const ControllerKeychainError&) {
        // The relay is told all the same.
    }
    if (credential)
        co_await post("v1/registrations/revoke", deviceID, *credential, {});
}

void HostTaskNotificationService::observe(const ClientStateSnapshot& state, const ClientManifest& manifest) {
    const bool isSupported = manifest.capabilities.contains(ControllerCapability::taskLifecycleNotifications);
    for (const TaskNotificationTransition& transition :
         trackers_[state.clientID].transitions(state, isSupported))
        postEvent(transition, state.clientID);
}

void HostTaskNotificationService::postEvent(const TaskNotificationTransition& transition,
                                            const ClientID& client) {
    if (!relayURL_)
        return;
    for (const auto& [deviceID, subscription] : subscriptions_) {
        auto credential = credential_(deviceID);
        if (!isWanted(subscription.preferences) || !credential)
            continue;
        enqueue({.deviceID = deviceID,
                 .credential = std::move(*credential),
                 .route = {.hostID = identity_.helperID,
                           .hostName = identity_.helperName,
                           .clientID = client,
                           .resourceID = transition.resource.id,
                           .resourceTitle = transition.resource.title,
                           .kind = transition.kind,
                           .occurredAt = transition.resource.updatedAt,
                           .tapDestination = subscription.preferences.tapDestination},
                 .soundEnabled = subscription.preferences.soundEnabled});
    }
}

void HostTaskNotificationService::enqueue(PendingEvent event) {
    std::string key = event.deviceID + '\n' + eventIdentifier(event.route);
    pendingBytes_ += heldBytes(key, event);
    if (const auto waiting = pendingEvents_.find(key); waiting != pendingEvents_.end()) {
        pendingBytes_ -= heldBytes(key, waiting->second);
        waiting->second = std::move(event);
    } else {
        pendingEvents_.emplace(key, std::move(event));
        pendingOrder_.push_back(key);
    }
    // The oldest give way, never the one just come.
    for (auto oldest = pendingOrder_.begin();
         oldest != pendingOrder_.end() &&
         (pendingEvents_.size() > maximumPendingEvents || pendingBytes_ > maximumPendingBytes);) {
        if (*oldest == key) {
            ++oldest;
            continue;
        }
        const auto waiting = pendingEvents_.find(*oldest);
        pendingBytes_ -= heldBytes(*oldest, waiting->second);
        pendingEvents_.erase(waiting);
        oldest = pendingOrder_.erase(oldest);
    }
    if (senders_ < maximumConcurrentEvents) {
        ++senders_;
        events_.spawn(sendPendingEvents());
    }
}

Task<> HostTaskNotificationService::sendPendingEvents() {
    const ScopeExit finish([this] { --senders_; });
    while (!pendingOrder_.empty()) {
        const auto waiting = pendingEvents_.extract(pendingOrder_.front());
        pendingOrder_.pop_front();
        pendingBytes_ -= heldBytes(waiting.key(), waiting.mapped());
        const PendingEvent& event = waiting.mapped();
        Json::Object body;
        try {
            body = {{"eventID", base64URLDigest(event.route.id())},
                    {"collapseID", eventIdentifier(event.route)},
                    {"envelope",
                     toJson(TaskNotificationCrypto::seal(event.route, event.route.hostID, event.credential))},
                    {"soundEnabled", event.soundEnabled},
                    {"kind", toJson(event.route.kind)}};
        } catch (const Error&) {
            // This controller's credential is too short to seal with; the others are still told.
            continue;
        }
        co_await post("v1/events", event.deviceID, event.credential, std::move(body));
    }
}

Task<> HostTaskNotificationService::post(std::string_view path, std::string deviceID, Bytes credential,
                                         Json::Object body) {
    if (!relayURL_)
        co_return;
    body.insert({{"hostID", identity_.helperID}, {"deviceID", deviceID}});
    try {
        const Bytes authorization =
            TaskNotificationCrypto::relayAuthorization(identity_.helperID, deviceID, credential);
        co_await http_.send({.method = "POST",
                             .url = relayURL_->resolving(path),
                             .headers = {{"Content-Type", "application/json"},
                                         {"Authorization", "Bearer " + encodeBase64(authorization)}},
                             .body = Json(std::move(body)).dump({.escapeSlashes = true}),
                             .wantedBodyBytes = relayReplyBodyBytes});
    } catch (const Error&) {
        // A late notification is worth less than none.
    }
}

} // namespace velk
