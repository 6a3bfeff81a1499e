#include "VELK_Zarn_Host/server/control_listener.hpp"

#include "connectivity/bonjour_advertisement.hpp"
#include "connectivity/network_constants.hpp"

namespace velk {
namespace {

constexpr Duration restartDelay = 500ms;
constexpr Duration keychainPatience = 5s;
constexpr Duration firstKeychainRetry = 5s;
constexpr Duration longestKeychainRetry = 1h;

constexpr std::uint64_t listenerFailedSite = 1210;
constexpr std::uint64_t keychainFailedSite = 1211;

} // namespace

ControlListener::ControlListener(RoutingContext context, const HostFeatures& features, HostLinkState& link,
                                 LocalNetwork& network, LocalNetwork::ConnectionHandler onConnection)
    : context_(context),
      features_(features),
      link_(link),
      network_(network),
      onConnection_(std::move(onConnection)),
      log_(context.observability, ObservabilityDomain::host, "host"),
      pairingExpiry_(context.pairing.onExpiry().subscribe([this] { restart(); })),
      loading_(context.loop) {}

void ControlListener::start() {
    delay_ = context_.loop.after(keychainPatience, [this] { open(); });
    loading_.replace(loadCredentials());
}

Task<> ControlListener::loadCredentials() {
    // Each attempt at a locked keyring asks the user for its password, hence the growing pauses.
    for (Duration pause = firstKeychainRetry;; pause = std::min(2 * pause, longestKeychainRetry)) {
        const bool isComplete = co_await context_.pairing.loadCredentials();
        if (std::exchange(isOpen_, true))
            openMissingMediaListener();
        else
            openAll();
        if (isComplete)
            co_return;
        log_.error(keychainFailedSite);
        co_await sleepFor(pause);
    }
}

void ControlListener::open() {
    if (!std::exchange(isOpen_, true))
        openAll();
}

void ControlListener::openAll() {
    context_.pairing.generateCode();
    restart();
    if (features_.remote)
        features_.remote->start();
}

void ControlListener::restart() {
    if (!isOpen_)
        return;
    delay_.cancel();
    listener_.reset();
    PairingController& pairing = context_.pairing;
    const BonjourHostAdvertisement advertisement{.hostID = context_.identity.helperID,
                                                 .isPairingAvailable = pairing.isPairingAvailable(),
                                                 .softwareVersion = context_.identity.softwareVersion};
    try {
        listener_ = network_.listen(
            {.name = BonjourHostAdvertisement::instanceName(context_.identity.helperName),
             .type = ControllerNetworkConstants::serviceType(context_.info),
             .txtRecord = advertisement.txtRecord()},
            [&pairing] { return pairing.preSharedKeys(); }, onConnection_);
    } catch (const Error& error) {
        link_.ports = std::nullopt;
        link_.status = {HostLinkStatus::Phase::failed, error.what()};
        log_.error(listenerFailedSite);
        return;
    }

    link_.ports = ListenerPorts{.control = listener_->port(), .media = startMediaListener()};
    link_.settle();
}

std::uint16_t ControlListener::startMediaListener() {
    DesktopPreviewRouting* preview = features_.desktopPreview;
    PairingController& pairing = context_.pairing;
    return preview ? preview->startListener([&pairing] { return pairing.pairedControllerPreSharedKeys(); })
                         .value_or(0)
                   : 0;
}

// Without credentials there is no key to open it with, and a locked keyring may yield them only later.
void ControlListener::openMissingMediaListener() {
    const std::optional<ListenerPorts>& current = *link_.ports;
    if (!current || current->media != 0)
        return;
    ListenerPorts ports = *current;
    ports.media = startMediaListener();
    link_.ports = ports;
}

void ControlListener::restartSoon() {
    delay_ = context_.loop.after(restartDelay, [this] { restart(); });
}

} // namespace velk
