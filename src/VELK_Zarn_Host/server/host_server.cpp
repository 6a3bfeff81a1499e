#include "VELK_Zarn_Host/server/host_server.hpp"

#include "VELK_Zarn_Host/server/main_thread_watchdog.hpp"
#include "VELK_Zarn_Host/server/readiness_reporter.hpp"
#include "connectivity/network_constants.hpp"

namespace velk {
namespace {

constexpr char helperIDKey[] = "helper.deviceID";
constexpr Duration permissionsInterval = 500ms;

HostIdentity loadIdentity(const HostContext& context, const std::string& hostName) {
    auto id = context.defaults.get<std::string>(helperIDKey);
    if (!id) {
        id = UUID::random().string();
        context.defaults.set(helperIDKey, *id);
    }
    return {.helperID = *id,
            .helperName = hostName.empty() ? "Mac" : hostName,
            .softwareVersion = ControllerSoftwareVersion::fromBundle(
                context.info["CFBundleShortVersionString"], context.info["CFBundleVersion"])};
}

} // namespace

bool isPeerToPeerPath(const std::optional<NetworkPath>& path) {
    using enum NetworkPath::InterfaceType;
    if (!path || !contains(path->availableInterfaces, other) || path->uses(wifi))
        return false;
    return !path->uses(wiredEthernet);
}

HostServer::HostServer(HostContext context, Platform platform)
    : platform_(std::move(platform)),
      identity_(loadIdentity(context, platform_.hostName)),
      changes_(context.loop),
      tracer_(context.loop, context.observability),
      macInteraction_(context.loop, platform_.console, platform_.input),
      pairing_(context.loop, context.defaults, platform_.keychain,
               ControllerNetworkConstants::serviceType(context.info)),
      context_{context, identity_, sessions_, leases_, tracer_, macInteraction_, pairing_, clients_},
      lifecycle_(context_, features_, link_,
                 [this](const HostSessionPointer& session, ControllerFrameCodec::Received received) {
                     dispatcher_.handle(session, std::move(received));
                 }),
      listener_(context_, features_, link_, platform_.network,
                [this](std::unique_ptr<ControllerByteTransport> transport) {
                    const bool isPeerToPeer = isPeerToPeerPath(transport->path());
                    lifecycle_.open(std::move(transport), isPeerToPeer ? ControllerConnectionPath::peerToPeer
                                                                       : ControllerConnectionPath::local);
                }) {}

void HostServer::start(HostFeatures features) {
    if (!activities_.empty())
        return;
    features_ = features;
    activities_.push_back(pairing_.changes().subscribe([this] { changes_.notify(); }));
    activities_.push_back(reportReadiness(context_));
    macInteraction_.start();
    startClients();
    listener_.start();

    refreshPermissions();
    activities_.push_back(context_.loop.every(permissionsInterval, [this] { refreshPermissions(); }));
    activities_.push_back(watchMainThread(context_.loop, context_.observability));
}

void HostServer::startClients() {
    if (TaskNotifying* notifications = features_.taskNotifications) {
        // The state at launch is the baseline, about which nobody is notified.
        for (const auto& [id, adapter] : clients_.adapters())
            notifications->observe(adapter->state(), adapter->manifest());
        activities_.push_back(
            clients_.onState().subscribe(std::bind_front(&TaskNotifying::observe, notifications)));
    }
    if (const auto mac = clients_.find(ClientID::mac))
        mac->start();
    for (const auto& [id, adapter] : std::map(clients_.adapters())) {
        if (id != ClientID::mac)
            adapter->start();
    }
}

void HostServer::stop() {
    activities_.clear();
    for (const HostSessionPointer& session : std::vector(sessions_.all()))
        lifecycle_.close(session);
    features_ = {};
    for (const auto& [id, adapter] : std::map(clients_.adapters())) {
        clients_.remove(id);
        adapter->stop();
    }
}

void HostServer::acceptRelayedController(std::unique_ptr<ControllerByteTransport> transport) {
    lifecycle_.open(std::move(transport), ControllerConnectionPath::remote);
}

std::vector<std::string> HostServer::provisionableRemoteControllerIDs() const {
    std::vector<std::string> ids;
    for (const HostSessionPointer& session : sessions_.authorizedSessions()) {
        if (session->supports(ControllerFeatureID::remoteFaroam))
            ids.push_back(session->deviceID);
    }
    return ids;
}

void HostServer::sendRemoteConfigurationToLocalSessions(
    const ControllerRemoteConfiguration& configuration) const {
    for (const HostSessionPointer& session : sessions_.authorizedSessions()) {
        if (!session->isRemote() && session->supports(ControllerFeatureID::remoteFaroam))
            session->send(wire_payload::RemoteConfiguration{configuration});
    }
}

std::vector<PairedController> HostServer::pairedControllers() const {
    std::vector<PairedController> rows;
    for (const PairedControllerRecord& record : pairing_.pairedControllers()) {
        const auto* version = lookUp(*link_.connectedControllers, record.id);
        rows.push_back({record.id, record.name, version != nullptr, version ? *version : std::nullopt});
    }
    return rows;
}

std::string HostServer::pairingSummary() const {
    if (isAnyControllerConnected())
        return std::to_string(link_.connectedControllers->size()) + " connected";
    const std::size_t paired = pairing_.pairedControllers().size();
    return paired == 0 ? "Not paired" : std::to_string(paired) + " paired";
}

void HostServer::generatePairingCode() {
    pairing_.generateCode();
    listener_.restart();
}

void HostServer::forgetController(std::string controllerID) {
    lifecycle_.disconnectController(controllerID);
    if (features_.taskNotifications)
        features_.taskNotifications->removeSubscription(controllerID, pairing_.credential(controllerID));
    if (features_.remote)
        features_.remote->revokeController(controllerID);
    if (features_.desktopPreview)
        features_.desktopPreview->disconnectController(controllerID);
    pairing_.removeController(controllerID);
    link_.compatibilityIssue = std::nullopt;
    listener_.restart();
}

} // namespace velk
