#include "VELK_Zarn_Host/remote/remote_manager.hpp"

#include "base/text.hpp"

namespace velk {
namespace {

using Phase = HostRemoteStatus::Phase;

constexpr std::string_view enabledKey = "remoteFaroam.enabled.v1";
constexpr Duration reconnectDelay = 2s;

std::optional<RelayURL> configuredRelayURL(const AppInfo& info) {
    const auto fromEnvironment =
        RelayURL::parse(environmentVariable("VELK_ZARN_REMOTE_RELAY_URL").value_or(""));
    return fromEnvironment ? fromEnvironment
                           : RelayURL::parse(info["VELKRemoteRelayURL"].string().value_or(""));
}

/// The session names its controller once it has proved who it is.
auto withoutID(HostRemoteManager::Host::TransportHandler handler) {
    return
        [handler = std::move(handler)](const std::string&, std::unique_ptr<ControllerByteTransport> session) {
            handler(std::move(session));
        };
}

/// Lets a connection tell its owner that it has ended, before it goes.
void drop(std::unique_ptr<RemoteHostRelayConnection>& connection) {
    if (connection)
        connection->stop();
    connection.reset();
}

} // namespace

HostRemoteManager::HostRemoteManager(HostContext context, Platform platform, Host host)
    : context_(context),
      platform_(platform),
      host_(std::move(host)),
      relayURL_(configuredRelayURL(context.info)),
      changes_(context.loop),
      isEnabled_(changes_, context.defaults.get<bool>(enabledKey) == true),
      status_(changes_, {isEnabled() ? Phase::enabling : Phase::disabled}),
      reassemblies_(context.loop, context.paths.temporary),
      requests_(context.loop, {.count = 256, .bytes = 0}) {}

void HostRemoteManager::start() {
    if (isEnabled())
        connect();
}

ControllerRemoteConfiguration HostRemoteManager::configuration() const {
    const bool isUsable = isEnabled() && relayURL_;
    return {.hostID = host_.id,
            .enabled = isUsable,
            .relayURL = isUsable ? std::optional(relayURL_->string()) : std::nullopt};
}

void HostRemoteManager::setEnabled(bool isEnabled) {
    if (isEnabled == *isEnabled_)
        return;
    isEnabled_ = isEnabled;
    context_.defaults.set(enabledKey, isEnabled);
    if (onEnabledChange)
        onEnabledChange(isEnabled);
    host_.onConfigurationChange(configuration());
    if (isEnabled)
        return connect();
    disconnect();
    status_ = {Phase::disabled};
    try {
        requests_.enqueue(attempt([](const auto& relay) { return relay.unregisterHost(); }));
    } catch (const WorkRefusedError&) {
        // As a deletion that failed: the host has left the relay, so what stays registered reaches nobody.
    }
}

void HostRemoteManager::provisionController(const std::string& controllerID) {
    if (isEnabled())
        requestForController(
            controllerID, [this, controllerID](const auto& relay) { return provision(relay, controllerID); });
}

void HostRemoteManager::revokeController(const std::string& controllerID) {
    if (isEnabled())
        requestForController(controllerID,
                             [controllerID](const auto& relay) { return relay.revokeDevice(controllerID); });
}

// Every hello provisions again: behind a relay that does not answer, a thousand would wait in line.
void HostRemoteManager::requestForController(const std::string& controllerID, Request request) {
    const bool isWaiting = waitingByController_.contains(controllerID);
    waitingByController_[controllerID] = std::move(request);
    if (isWaiting)
        return;
    try {
        requests_.enqueue(attemptNewest(controllerID));
    } catch (const WorkRefusedError&) {
        // As a request that failed; left here, it would stand in for every later one of this controller.
        waitingByController_.erase(controllerID);
    }
}

Task<> HostRemoteManager::attemptNewest(std::string controllerID) {
    auto waiting = waitingByController_.extract(controllerID);
    if (waiting)
        co_await attempt(std::move(waiting.mapped()));
}

void HostRemoteManager::connect() {
    disconnect();
    if (!relayURL_) {
        status_ = HostRemoteStatus::failed(HostRemoteFailure::notProvisioned);
        return;
    }
    status_ = {Phase::enabling};
    try {
        requests_.enqueue(registerHost(generation_));
    } catch (const WorkRefusedError&) {
        // The registration would never be tried, and the status would say that it is under way.
        failAndReconnect(HostRemoteFailure::relayUnavailable);
    }
}

void HostRemoteManager::disconnect() {
    ++generation_;
    reconnect_.cancel();
    desktopPreviewReconnect_.cancel();
    drop(relay_);
    drop(desktopPreviewRelay_);
}

void HostRemoteManager::failAndReconnect(HostRemoteFailure failure) {
    status_ = HostRemoteStatus::failed(failure);
    reconnect_ = context_.loop.after(reconnectDelay, [this] { connect(); });
}

Task<> HostRemoteManager::registerHost(std::uint64_t generation) {
    const auto relay = co_await registrationClient();
    if (generation != generation_)
        co_return;
    if (!relay) {
        status_ = HostRemoteStatus::failed(HostRemoteFailure::notProvisioned);
        co_return;
    }
    try {
        co_await relay->registerHost();
        for (const std::string& controllerID : host_.provisionableControllerIDs())
            co_await provision(*relay, controllerID);
        if (generation == generation_)
            openRelay();
    } catch (const Error&) {
        if (generation == generation_)
            failAndReconnect(HostRemoteFailure::relayUnavailable);
    }
}

// A controller whose id or credential the relay cannot take is left out, or it would keep all the others out
// too.
Task<> HostRemoteManager::provision(const RemoteRelayRegistrationClient& relay,
                                    std::string controllerID) const {
    const auto credential = host_.pairingCredential(controllerID);
    if (credential && credential->size() >= ControllerRemoteCrypto::credentialSize &&
        text::pathSegment(controllerID))
        co_await relay.provisionDevice(
            controllerID, ControllerRemoteCrypto::relayAuthorization(host_.id, controllerID, *credential));
}

Task<> HostRemoteManager::attempt(Request request) {
    try {
        if (const auto relay = co_await registrationClient())
            co_await request(*relay);
    } catch (const Error&) {
        // A controller that the relay has not forgotten still cannot pass the host's own handshake.
    }
}

Task<std::optional<RemoteRelayRegistrationClient>> HostRemoteManager::registrationClient() {
    if (!relayURL_)
        co_return std::nullopt;
    try {
        const std::string account = "remote.owner." + host_.id;
        if (!ownerCredential_)
            ownerCredential_ = co_await platform_.keychain.read(account);
        if (!ownerCredential_) {
            const Bytes created = ControllerRemoteCrypto::makeCredential();
            co_await platform_.keychain.save(account, created);
            ownerCredential_ = created;
        }
    } catch (const ControllerKeychainError&) {
        co_return std::nullopt;
    }
    co_return RemoteRelayRegistrationClient(platform_.http, *relayURL_, host_.id, *ownerCredential_);
}

void HostRemoteManager::openRelay() {
    relay_ = openChannel(ControllerRemoteChannel::control,
                         {.onStateChange =
                              [this](const RemoteRelayConnectionState& state) {
                                  if (state.failure)
                                      failAndReconnect(*state.failure);
                                  else if (state.phase == RemoteRelayConnectionState::Phase::authenticated)
                                      status_ = HostRemoteStatus::reachableBy(connectedControllerCount());
                              },
                          .onControllerTransport = withoutID(host_.onControllerTransport),
                          .onConnectedControllerCount =
                              [this](std::size_t count) { status_ = HostRemoteStatus::reachableBy(count); }});
    openDesktopPreviewRelay();
}

void HostRemoteManager::openDesktopPreviewRelay() {
    drop(desktopPreviewRelay_);
    desktopPreviewRelay_ =
        openChannel(ControllerRemoteChannel::desktopPreview,
                    {.onStateChange =
                         [this](const RemoteRelayConnectionState& state) {
                             if (state.failure)
                                 desktopPreviewReconnect_ = context_.loop.after(
                                     reconnectDelay, [this] { openDesktopPreviewRelay(); });
                         },
                     .onControllerTransport = withoutID(host_.onDesktopPreviewTransport),
                     .onConnectedControllerCount = [](std::size_t) {}});
}

std::unique_ptr<RemoteHostRelayConnection>
HostRemoteManager::openChannel(ControllerRemoteChannel channel, RemoteHostRelayConnection::Owner owner) {
    owner.credential = host_.pairingCredential;
    return std::make_unique<RemoteHostRelayConnection>(
        RelayServices{context_.loop, platform_.webSockets, reassemblies_, answeredHellos_},
        RelayEndpoint{*relayURL_, host_.id, channel}, *ownerCredential_, std::move(owner));
}

} // namespace velk
