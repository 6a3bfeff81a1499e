#include "VELK_Zarn_Host/remote/task_notification_service.hpp"

#include "base/crypto.hpp"
#include "connectivity/relay/task_notification_crypto.hpp"
#include "platform/limits.hpp"
#include "wire/policies.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

constexpr std::string_view subscriptionsKey = "helper.notificationSubscriptions.v1";
/// Beyond these, the oldest waiting notification gives way: a late notification is worth less than none.
/// Titles of real tasks are a line, so 1,024 of them are well below the bytes; a custom client's titles may
/// be up to a mebibyte each, and without it a slow relay would keep a gigabyte of them waiting.
constexpr QueueBounds pendingEventBounds{.count = 1024, .bytes = 16 << 20};
constexpr int maximumConcurrentEvents = 4;
/// Each waits for a controller of its own: those paired now, and a few just forgotten.
constexpr QueueBounds registrationBounds{.count = 4 * ControllerPairingPolicy::maximumPairedControllers,
                                         .bytes = 4 << 20};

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
std::size_t eventBytes(const auto& event) {
    return event.key.size() + event.deviceID.size() + event.credential.size() +
           event.route.resourceID.size() + event.route.resourceTitle.size() +
           event.route.clientID.rawValue.size() + event.route.hostName.size();
}

/// What one waiting registration holds beyond its fixed fields.
std::size_t registrationBytes(const auto& registration) {
    std::size_t bytes =
        registration.deviceID.size() + (registration.credential ? registration.credential->size() : 0);
    if (const auto& subscription = registration.subscription) {
        bytes +=
            subscription->deviceID.size() + (subscription->apnsToken ? subscription->apnsToken->size() : 0);
        for (const std::string& id : subscription->preferences.disabledHostIDs)
            bytes += id.size();
    }
    return bytes;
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
      pendingRegistrations_(
          registrationBounds,
          [](const PendingRegistration& registration) { return registrationBytes(registration); },
          QueueOverflow::displaceOldest),
      registrations_(context.loop),
      pendingEvents_(pendingEventBounds, eventBytes<PendingEvent>, QueueOverflow::displaceOldest),
      events_(context.loop) {
    if (const auto stored = context.defaults.getEncoded<std::vector<StoredSubscription>>(subscriptionsKey)) {
        for (const StoredSubscription& subscription : *stored) {
            if (ControllerNotificationSubscription{.preferences = subscription.preferences}.isWithinBounds())
                subscriptions_[subscription.deviceID] = subscription;
        }
    }
}

bool HostTaskNotificationService::isWanted(const ControllerNotificationPreferences& preferences) const {
    return preferences.isEnabled && !preferences.disabledHostIDs.contains(identity_.helperID);
}

void HostTaskNotificationService::applySubscription(const ControllerNotificationSubscription& subscription,
                                                    const Bytes& credential) {
    // What is stored for a controller, and read at every start, stays small.
    if (!subscription.isWithinBounds())
        return;
    const StoredSubscription* known = lookUp(subscriptions_, subscription.deviceID);
    if (!isWanted(subscription.preferences) || !subscription.apnsToken || subscription.apnsToken->empty()) {
        if (known)
            removeSubscription(subscription.deviceID, credential);
        return;
    }
    const StoredSubscription stored{subscription.deviceID, subscription.environment,
                                    subscription.preferences};
    const bool isUnchanged = known && *known == stored;
    const Bytes* savedToken = lookUp(savedTokens_, subscription.deviceID);
    if (isUnchanged &&
        (isRegistering(subscription) || (savedToken && *savedToken == *subscription.apnsToken)))
        return;
    enqueue({subscription.deviceID, subscription, credential, isUnchanged});
    // Stored once the relay has been told.
    subscriptions_[stored.deviceID] = stored;
}

bool HostTaskNotificationService::isRegistering(
    const ControllerNotificationSubscription& subscription) const {
    const auto isThis = [&](const PendingRegistration& registration) {
        return registration.deviceID == subscription.deviceID;
    };
    const auto waiting = std::ranges::find_if(pendingRegistrations_, isThis);
    const PendingRegistration* latest = waiting != pendingRegistrations_.end() ? &*waiting
                                        : registrationUnderWay_ && isThis(*registrationUnderWay_)
                                            ? &*registrationUnderWay_
                                            : nullptr;
    return latest && latest->subscription && latest->subscription->apnsToken == subscription.apnsToken;
}

void HostTaskNotificationService::enqueue(PendingRegistration registration) {
    pendingRegistrations_.eraseIf(
        [&](const PendingRegistration& waiting) { return waiting.deviceID == registration.deviceID; });
    pendingRegistrations_.push(std::move(registration));
    if (!std::exchange(isSendingRegistrations_, true))
        registrations_.spawn(sendPendingRegistrations());
}

Task<> HostTaskNotificationService::sendPendingRegistrations() {
    const ScopeExit finish([this] {
        registrationUnderWay_.reset();
        isSendingRegistrations_ = false;
    });
    while (!pendingRegistrations_.empty()) {
        registrationUnderWay_ = pendingRegistrations_.pop();
        PendingRegistration& registration = *registrationUnderWay_;
        if (registration.subscription)
            co_await registerToken(*registration.subscription, *registration.credential,
                                   registration.isUnchanged);
        else
            co_await revokeToken(registration.deviceID, registration.credential);
    }
}

void HostTaskNotificationService::removeSubscription(const std::string& controllerID,
                                                     const std::optional<Bytes>& credential) {
    enqueue({controllerID, std::nullopt, credential});
    subscriptions_.erase(controllerID);
    savedTokens_.erase(controllerID);
    persistSubscriptions();
    // What still waits for its turn was meant for a controller that no longer wants it.
    pendingEvents_.eraseIf([&](const PendingEvent& waiting) { return waiting.deviceID == controllerID; });
}

void HostTaskNotificationService::persistSubscriptions() {
    std::vector<StoredSubscription> list;
    for (const auto& [deviceID, subscription] : subscriptions_)
        list.push_back(subscription);
    try {
        context_.defaults.setEncoded(subscriptionsKey, list);
    } catch (const Error&) {
        // The settings are full: what was stored stays as it was.
    }
}

Task<> HostTaskNotificationService::registerToken(ControllerNotificationSubscription subscription,
                                                  Bytes credential, bool isUnchanged) {
    const std::string& deviceID = subscription.deviceID;
    try {
        if (isUnchanged && co_await keychain_.read(tokenAccount(deviceID)) == subscription.apnsToken) {
            savedTokens_[deviceID] = *subscription.apnsToken;
            co_return;
        }
    } catch (const ControllerKeychainError&) {
        // The stored token only spares the relay a repeated registration.
    }
    savedTokens_.erase(deviceID);
    co_await post("v1/registrations", subscription.deviceID, std::move(credential),
                  {{"apnsToken", encodeHex(*subscription.apnsToken)},
                   {"environment", toJson(subscription.environment)},
                   {"soundEnabled", subscription.preferences.soundEnabled},
                   {"enabledKinds", toJson(subscription.preferences.enabledKinds)}});
    // Only now: a host killed before the relay was told leaves nothing that would spare the same
    // subscription its registration at the next start.
    try {
        co_await keychain_.save(tokenAccount(deviceID), *subscription.apnsToken);
        savedTokens_[deviceID] = *subscription.apnsToken;
    } catch (const ControllerKeychainError&) {
        // The next identical subscription registers again.
    }
    persistSubscriptions();
}

Task<> HostTaskNotificationService::revokeToken(std::string deviceID, std::optional<Bytes> credential) {
    savedTokens_.erase(deviceID);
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
    event.key = event.deviceID + '\n' + eventIdentifier(event.route);
    // The oldest give way, never the one just come.
    const std::string key = event.key;
    pendingEvents_.pushReplacing([&](const PendingEvent& waiting) { return waiting.key == key; },
                                 std::move(event));
    if (senders_ < maximumConcurrentEvents) {
        ++senders_;
        events_.spawn(sendPendingEvents());
    }
}

Task<> HostTaskNotificationService::sendPendingEvents() {
    const ScopeExit finish([this] { --senders_; });
    while (!pendingEvents_.empty()) {
        const PendingEvent event = pendingEvents_.pop();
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
                             .wantedBodyBytes = HTTPLimits::statusOnlyBodyBytes});
    } catch (const Error&) {
        // A late notification is worth less than none.
    }
}

} // namespace velk
