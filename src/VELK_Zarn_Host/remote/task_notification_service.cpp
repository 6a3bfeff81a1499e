#include "VELK_Zarn_Host/remote/task_notification_service.hpp"

#include "base/crypto.hpp"
#include "base/text.hpp"
#include "connectivity/relay/task_notification_crypto.hpp"
#include "observability/center.hpp"
#include "platform/limits.hpp"
#include "wire/policies.hpp"

#include <fmt/core.h>

#include <span>

namespace velk {
namespace {

constexpr std::string_view subscriptionsKey = "helper.notificationSubscriptions.v1";
/// Beyond these, the oldest waiting notification gives way: a late notification is worth less than none.
/// Titles of real tasks are a line, so 1,024 of them are well below the bytes; a custom client's titles may
/// be up to a mebibyte each, and without it a slow relay would keep a gigabyte of them waiting.
constexpr QueueBounds pendingEventBounds{.count = 1024, .bytes = 16 << 20};
constexpr int maximumConcurrentEvents = 4;
/// A push carries a few kilobytes, the sealed route among them, and a custom client's title may be a
/// mebibyte: the notification shows the start of it.
constexpr std::size_t maximumTitleBytes = 1024;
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
    return event.deviceID.size() + event.collapseID.size() + event.credential.size() +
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
      pendingEvents_(pendingEventBounds, eventBytes<PendingEvent>),
      events_(context.loop) {
    if (const auto stored = context.defaults.getEncoded<std::vector<StoredSubscription>>(subscriptionsKey)) {
        bool isPastBounds = false;
        for (const StoredSubscription& subscription : *stored) {
            if (ControllerNotificationSubscription{.preferences = subscription.preferences}.isWithinBounds())
                registered_[subscription.deviceID] = subscription;
            else
                isPastBounds = true;
        }
        subscriptions_ = registered_;
        // An earlier version stored it, and it would keep the room that the other settings need.
        if (isPastBounds)
            persistSubscriptions();
    }
}

bool HostTaskNotificationService::isWanted(const ControllerNotificationPreferences& preferences) const {
    return preferences.isEnabled && !preferences.disabledHostIDs.contains(identity_.helperID);
}

void HostTaskNotificationService::applySubscription(const ControllerNotificationSubscription& subscription,
                                                    const Bytes& credential) {
    const std::string& deviceID = subscription.deviceID;
    if (!isWanted(subscription.preferences) || !subscription.apnsToken || subscription.apnsToken->empty()) {
        const PendingRegistration* latest = latestRegistration(deviceID);
        const bool isRevoking = latest && !latest->subscription;
        if (subscriptions_.contains(deviceID) || (registered_.contains(deviceID) && !isRevoking))
            removeSubscription(deviceID, credential);
        return;
    }
    // What is stored for a controller, and read at every start, stays small. A refusal stores nothing.
    if (!subscription.isWithinBounds())
        return;
    const StoredSubscription wanted{deviceID, subscription.environment, subscription.preferences};
    subscriptions_[deviceID] = wanted;
    const StoredSubscription* told = lookUp(registered_, deviceID);
    const Bytes* savedToken = lookUp(savedTokens_, deviceID);
    const PendingRegistration* latest = latestRegistration(deviceID);
    if (latest ? latest->subscription == subscription
               : told && *told == wanted && savedToken && *savedToken == *subscription.apnsToken)
        return;
    enqueue({deviceID, subscription, credential});
}

const HostTaskNotificationService::PendingRegistration*
HostTaskNotificationService::latestRegistration(const std::string& deviceID) const {
    const auto waiting = findBy(pendingRegistrations_, &PendingRegistration::deviceID, deviceID);
    if (waiting)
        return waiting;
    return registrationUnderWay_ && registrationUnderWay_->deviceID == deviceID ? &*registrationUnderWay_
                                                                                : nullptr;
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
            co_await registerToken(*registration.subscription, *registration.credential);
        else
            co_await revokeToken(registration.deviceID, registration.credential);
    }
}

void HostTaskNotificationService::removeSubscription(const std::string& controllerID,
                                                     const std::optional<Bytes>& credential) {
    enqueue({controllerID, std::nullopt, credential});
    subscriptions_.erase(controllerID);
    savedTokens_.erase(controllerID);
    // Not enabled from now on, also after a restart, though the relay is yet to hear of it.
    if (StoredSubscription* told = lookUp(registered_, controllerID)) {
        told->preferences.isEnabled = false;
        persistSubscriptions();
    }
    // What still waits for its turn was meant for a controller that no longer wants it.
    pendingEvents_.eraseIf([&](const PendingEvent& waiting) { return waiting.deviceID == controllerID; });
}

void HostTaskNotificationService::persistSubscriptions() {
    std::vector<StoredSubscription> list;
    for (const auto& [deviceID, subscription] : registered_)
        list.push_back(subscription);
    try {
        context_.defaults.setEncoded(subscriptionsKey, list);
    } catch (const Error&) {
        // The settings are full: what was stored stays as it was.
    }
}

Task<> HostTaskNotificationService::registerToken(ControllerNotificationSubscription subscription,
                                                  Bytes credential) {
    const std::string& deviceID = subscription.deviceID;
    const StoredSubscription stored{deviceID, subscription.environment, subscription.preferences};
    // What the relay was told may have changed while this one waited.
    const StoredSubscription* told = lookUp(registered_, deviceID);
    try {
        if (told && *told == stored &&
            co_await keychain_.read(tokenAccount(deviceID)) == subscription.apnsToken) {
            savedTokens_[deviceID] = *subscription.apnsToken;
            co_return;
        }
    } catch (const ControllerKeychainError&) {
        // The stored token only spares the relay a repeated registration.
    }
    savedTokens_.erase(deviceID);
    if (!relayURL_) {
        // Kept, but without its token, so that a relay configured later still hears of it.
        try {
            co_await keychain_.remove(tokenAccount(deviceID));
        } catch (const ControllerKeychainError&) {
            co_return;
        }
        registered_[deviceID] = stored;
        persistSubscriptions();
        co_return;
    }
    // Only once accepted: a host killed before, or a relay that refused, leaves nothing that would spare the
    // same subscription its registration.
    if (!co_await post("v1/registrations", deviceID, std::move(credential),
                       {{"apnsToken", encodeHex(*subscription.apnsToken)},
                        {"environment", toJson(subscription.environment)},
                        {"soundEnabled", subscription.preferences.soundEnabled},
                        {"enabledKinds", toJson(subscription.preferences.enabledKinds)}}))
        co_return;
    try {
        co_await keychain_.save(tokenAccount(deviceID), *subscription.apnsToken);
        savedTokens_[deviceID] = *subscription.apnsToken;
    } catch (const ControllerKeychainError&) {
        // The next identical subscription registers again.
    }
    StoredSubscription& accepted = registered_[deviceID] = stored;
    // The controller left while the relay was being told: its revocation waits, and until the relay takes
    // it no restart may send this controller anything.
    if (!subscriptions_.contains(deviceID))
        accepted.preferences.isEnabled = false;
    persistSubscriptions();
}

Task<> HostTaskNotificationService::revokeToken(std::string deviceID, std::optional<Bytes> credential) {
    savedTokens_.erase(deviceID);
    try {
        co_await keychain_.remove(tokenAccount(deviceID));
    } catch (const ControllerKeychainError&) {
        // The relay is told all the same.
    }
    // Without a relay or a credential there is nobody to tell, and nothing to try again with.
    if (relayURL_ && credential && !co_await post("v1/registrations/revoke", deviceID, *credential, {}))
        co_return;
    if (registered_.erase(deviceID) != 0)
        persistSubscriptions();
}

void HostTaskNotificationService::observe(const ClientStateSnapshot& state, const ClientManifest& manifest) {
    const bool isSupported = manifest.capabilities.contains(ControllerCapability::taskLifecycleNotifications);
    const auto transitions = trackers_[state.clientID].transitions(state, isSupported);
    if (!relayURL_ || transitions.empty())
        return;

    struct Recipient {
        const std::string& deviceID;
        const ControllerNotificationPreferences& preferences;
        Bytes credential;
    };
    std::vector<Recipient> recipients;
    for (const auto& [deviceID, subscription] : subscriptions_) {
        if (!isWanted(subscription.preferences))
            continue;
        if (auto credential = credential_(deviceID))
            recipients.push_back({deviceID, subscription.preferences, std::move(*credential)});
    }
    if (recipients.empty())
        return;

    // More could not wait: the newest would push the others out.
    const std::size_t newest = std::min(transitions.size(), pendingEventBounds.count);
    for (const TaskNotificationTransition& transition : std::span(transitions).last(newest)) {
        TaskNotificationRoute route{.hostID = identity_.helperID,
                                    .hostName = identity_.helperName,
                                    .clientID = state.clientID,
                                    .resourceID = transition.resource.id,
                                    .resourceTitle = std::string(text::firstCharacters(
                                        transition.resource.title, maximumTitleBytes, maximumTitleBytes)),
                                    .kind = transition.kind,
                                    .occurredAt = transition.resource.updatedAt};
        const std::string collapseID = eventIdentifier(route);
        for (const Recipient& recipient : recipients) {
            if (!recipient.preferences.permits(transition.kind, identity_.helperID))
                continue;
            route.tapDestination = recipient.preferences.tapDestination;
            enqueue({.deviceID = recipient.deviceID,
                     .collapseID = collapseID,
                     .credential = recipient.credential,
                     .route = route,
                     .soundEnabled = recipient.preferences.soundEnabled});
        }
    }
}

void HostTaskNotificationService::enqueue(PendingEvent event) {
    // The oldest give way, never the one just come.
    std::string key = event.deviceID + '\n' + event.collapseID;
    pendingEvents_.push(std::move(key), std::move(event));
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
                    {"collapseID", event.collapseID},
                    {"envelope",
                     toJson(TaskNotificationCrypto::seal(event.route, event.route.hostID, event.credential))},
                    {"soundEnabled", event.soundEnabled},
                    {"kind", toJson(event.route.kind)}};
        } catch (const Error&) {
            // This controller's credential is too short to seal with; the others are still told.
            continue;
        }
        // A late notification is worth less than none: it is not sent again.
        co_await post("v1/events", event.deviceID, event.credential, std::move(body));
    }
}

Task<bool> HostTaskNotificationService::post(std::string_view path, std::string deviceID, Bytes credential,
                                             Json::Object body) {
    if (!relayURL_)
        co_return false;
    body.insert({{"hostID", identity_.helperID}, {"deviceID", deviceID}});
    int status = 0;
    try {
        const Bytes authorization =
            TaskNotificationCrypto::relayAuthorization(identity_.helperID, deviceID, credential);
        const auto response =
            co_await http_.send({.method = "POST",
                                 .url = relayURL_->resolving(path),
                                 .headers = {{"Content-Type", "application/json"},
                                             {"Authorization", "Bearer " + encodeBase64(authorization)}},
                                 .body = Json(std::move(body)).dump({.escapeSlashes = true}),
                                 .wantedBodyBytes = HTTPLimits::statusOnlyBodyBytes});
        status = response->status();
    } catch (const HTTPError&) {
        recordFailure(path, "unreachable");
        co_return false;
    } catch (const Error&) {
        // This controller's credential yields no authorization.
        recordFailure(path, "unauthorized");
        co_return false;
    }
    const bool isAccepted = status >= 200 && status < 300;
    if (!isAccepted)
        recordFailure(path, fmt::format("status{}", status));
    else if (path == "v1/events")
        isFailingEvents_ = false;
    co_return isAccepted;
}

void HostTaskNotificationService::recordFailure(std::string_view path, std::string_view reason) {
    const bool isEvent = path == "v1/events";
    if (isEvent && std::exchange(isFailingEvents_, true))
        return;
    context_.observability.record({.name = ObservabilityEventName::diagnostic,
                                   .domain = ObservabilityDomain::host,
                                   .severity = ObservabilitySeverity::warning,
                                   .stage = ObservabilityStage::host,
                                   .outcome = ObservabilityOutcome::failed,
                                   .technique = ObservabilityTechnique::network,
                                   .failureCode = fmt::format("host.pushRelay.{}.{}",
                                                              isEvent                      ? "event"
                                                              : path == "v1/registrations" ? "registration"
                                                                                           : "revocation",
                                                              reason)});
}

} // namespace velk
