#include "VELK_Zarn_Host/remote/task_notification_service.hpp"

#include "base/crypto.hpp"
#include "connectivity/relay/task_notification_crypto.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

constexpr std::string_view subscriptionsKey = "helper.notificationSubscriptions.v1";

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
    for (const auto& [deviceID, subscription] : subscriptions_) {
        const auto credential = credential_(deviceID);
        if (!isWanted(subscription.preferences) || !credential)
            continue;
        const TaskNotificationRoute route{.hostID = identity_.helperID,
                                          .hostName = identity_.helperName,
                                          .clientID = client,
                                          .resourceID = transition.resource.id,
                                          .resourceTitle = transition.resource.title,
                                          .kind = transition.kind,
                                          .occurredAt = transition.resource.updatedAt,
                                          .tapDestination = subscription.preferences.tapDestination};
        try {
            events_.spawn(
                post("v1/events", deviceID, *credential,
                     {{"eventID", base64URLDigest(route.id())},
                      {"collapseID", eventIdentifier(route)},
                      {"envelope", toJson(TaskNotificationCrypto::seal(route, route.hostID, *credential))},
                      {"soundEnabled", subscription.preferences.soundEnabled},
                      {"kind", toJson(route.kind)}}));
        } catch (const Error&) {
            // This controller's credential is too short to seal with; the others are still told.
        }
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
                             .body = Json(std::move(body)).dump({.escapeSlashes = true})});
    } catch (const Error&) {
        // A late notification is worth less than none.
    }
}

} // namespace velk
