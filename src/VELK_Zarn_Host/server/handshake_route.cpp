#include "VELK_Zarn_Host/server/handshake_route.hpp"

#include "base/text.hpp"
#include "connectivity/network_constants.hpp"
#include "wire/limits.hpp"

namespace velk {
namespace {

constexpr std::uint64_t macRefreshFailedSite = 1220;

using ControllerWireLimits::maximumNameBytes;
using ControllerWireLimits::maximumNameCharacters;

std::string bounded(std::string_view text) {
    return std::string(text::firstCharacters(text, maximumNameCharacters, maximumNameBytes));
}

std::optional<ControllerSoftwareVersion> bounded(const std::optional<ControllerSoftwareVersion>& software) {
    if (!software)
        return std::nullopt;
    return ControllerSoftwareVersion{bounded(software->version), bounded(software->build)};
}

} // namespace

bool HandshakeRoute::negotiate(HostSession& session, const ControllerWireEnvelope& envelope) {
    using namespace ControllerProtocolVersion;
    if (session.negotiatedProtocolMajor && session.negotiatedProtocolMajor != envelope.protocolMajor)
        return false;

    const auto* hello = std::get_if<wire_payload::Hello>(&envelope.payload);
    const auto support = hello ? hello->body.protocolSupport : std::nullopt;
    const auto verdict = compatibility(envelope.protocolMajor, envelope.protocolMinor, support);
    if (verdict != ControllerProtocolCompatibility::compatible) {
        link_.compatibilityIssue = ControllerCompatibilityIssue{
            .target = verdict == ControllerProtocolCompatibility::localUpdateRequired
                          ? ControllerUpdateTarget::host
                          : ControllerUpdateTarget::controller,
            .hostName = context_.identity.helperName,
            .remoteSoftware = hello ? bounded(hello->body.softwareVersion) : std::nullopt,
            .remoteProtocolMajor = envelope.protocolMajor};
        link_.status = {HostLinkStatus::Phase::updateRequired};
        session.send(pairingResult(ControllerActionFailure::incompatibleVersion), envelope.traceContext);
        return false;
    }

    if (!session.negotiatedProtocolMajor) {
        session.negotiatedProtocolMajor = negotiatedMajor(envelope.protocolMajor, support);
        session.wire.setOutboundProtocol(session.negotiatedProtocolMajor.value(), minor);
    }
    if (hello) {
        session.negotiatedFeatures = ControllerProtocolFeatures::negotiate(hello->body.featureSupport,
                                                                           *session.negotiatedProtocolMajor);
    }
    return true;
}

void HandshakeRoute::hello(const HostSessionPointer& session, const DeviceHello& offered) {
    const DeviceHello hello{.deviceID = offered.deviceID,
                            .deviceName = bounded(offered.deviceName),
                            .softwareVersion = bounded(offered.softwareVersion)};
    link_.compatibilityIssue = std::nullopt;
    const bool usesRelay = session->supports(ControllerFeatureID::remoteFaroam);
    if (session->isRemote() && !usesRelay)
        return lifecycle_.close(session);

    if (context_.pairing.isPaired(hello.deviceID) && provesIdentity(*session, hello.deviceID)) {
        lifecycle_.authorize(session, hello.deviceID, hello.deviceName);
        link_.connectedControllers.edit()[hello.deviceID] = hello.softwareVersion;
        if (features_.remote && !session->isRemote()) {
            if (usesRelay)
                features_.remote->provisionController(hello.deviceID);
            else
                features_.remote->revokeController(hello.deviceID);
        }
    } else if (!session->authorized) {
        session->deviceID = hello.deviceID;
        session->deviceName = hello.deviceName;
    }

    session->send(wire_payload::Hello{
        {.deviceID = context_.identity.helperID,
         .deviceName = context_.identity.helperName,
         .capabilities = HelperCapability::supported(session->negotiatedProtocolMajor.value()),
         .softwareVersion = context_.identity.softwareVersion,
         .protocolSupport = ControllerProtocolVersion::supportedMajors,
         .featureSupport = ControllerProtocolFeatures::supported()}});
    if (session->authorized)
        sendInitialState(session);
}

/// A hello only claims an identifier. The proof is the key that opened the connection, or an earlier pairing
/// on it.
bool HandshakeRoute::provesIdentity(const HostSession& session, const std::string& deviceID) const {
    if (session.authorized)
        return session.deviceID == deviceID;
    return session.wire.authenticatedIdentity() == ControllerNetworkConstants::devicePSKIdentity(deviceID);
}

bool HandshakeRoute::checkCode(HostSession& session, const PairingRequest& request) {
    const bool hasProvedPairingKey =
        session.wire.authenticatedIdentity() == ControllerNetworkConstants::pairingPSKIdentity;
    if (context_.pairing.accepts(request.code, hasProvedPairingKey))
        return true;
    context_.pairing.recordFailedAttempt();
    session.wire.endKeyTry();
    session.send(pairingResult(ControllerActionFailure::unauthorized));
    return false;
}

bool HandshakeRoute::answersRepeat(HostSession& session, const PairingRequest& request) const {
    // Its code is used up: checked again, a copy sent while the first was stored would count as a wrong one.
    if (session.acceptedPairing != request)
        return false;
    session.send(pairingResult(std::nullopt));
    return true;
}

Task<> HandshakeRoute::pair(HostSessionPointer session, PairingRequest request) {
    // The try that this connection's handshake took at the pairing key lasts until the pairing is decided.
    const Subscription decided([&session] { session->wire.endKeyTry(); });
    // A code pairs one controller, and another may have been ahead with it.
    const auto turn = co_await pairingTurns_.acquire();
    if (answersRepeat(*session, request) || !checkCode(*session, request))
        co_return;
    PairingRequest received = request;
    request.deviceName = bounded(request.deviceName);
    try {
        co_await context_.pairing.pair(request, [&session] { return !session->isClosed; });
    } catch (const PairingControllerError& error) {
        using enum PairingControllerFailure;
        co_return session->send(
            pairingResult(error.code() == controllerLimitReached ? ControllerActionFailure::pairingUnavailable
                          : error.code() == forgotten            ? ControllerActionFailure::unauthorized
                                                                 : ControllerActionFailure::internalFailure));
    } catch (const ControllerKeychainError&) {
        co_return session->send(pairingResult(ControllerActionFailure::internalFailure));
    } catch (const FileError&) {
        // The record was not stored: after a restart this controller would be refused.
        co_return session->send(pairingResult(ControllerActionFailure::internalFailure));
    }

    if (features_.remote && session->supports(ControllerFeatureID::remoteFaroam))
        features_.remote->provisionController(request.deviceID);
    if (!session->isClosed) {
        lifecycle_.authorize(session, request.deviceID, request.deviceName);
        session->acceptedPairing = std::move(received);
        session->send(pairingResult(std::nullopt));
        sendInitialState(session);
    }
    // Pairing again replaces the controller's key, and a connection that the old one opened proves nothing.
    lifecycle_.disconnectController(request.deviceID, session);
    context_.observability.record({.name = ObservabilityEventName::pairingCompleted,
                                   .domain = ObservabilityDomain::connection,
                                   .stage = ObservabilityStage::host,
                                   .outcome = ObservabilityOutcome::succeeded,
                                   .technique = ObservabilityTechnique::network});
    listener_.restartSoon();
}

wire_payload::PairingResult
HandshakeRoute::pairingResult(std::optional<ControllerActionFailure> failure) const {
    return {{.accepted = !failure,
             .helperID = context_.identity.helperID,
             .helperName = context_.identity.helperName,
             .failure = failure}};
}

void HandshakeRoute::sendInitialState(const HostSessionPointer& session) {
    if (features_.remote && !session->isRemote() && session->supports(ControllerFeatureID::remoteFaroam))
        session->send(wire_payload::RemoteConfiguration{features_.remote->configuration()});
    session->send(wire_payload::HostInteractionState{context_.macInteraction.state()});
    catalog_.sendTo(*session);
    if (finishingInitialState_.insert(session.get()).second)
        initialStates_.spawn(finishInitialState(session, context_.clients.find(ClientID::mac)));
}

// The Mac's state comes first, and refreshing it takes a moment.
Task<> HandshakeRoute::finishInitialState(HostSessionPointer session,
                                          HostClientAdapterRegistry::Adapter mac) {
    const Subscription finished([this, address = session.get()] { finishingInitialState_.erase(address); });
    try {
        if (mac)
            co_await mac->refreshAndPublish();
    } catch (const Error&) {
        // The controller keeps the Mac's state it was sent before.
        ObservabilityLog(context_.observability, ObservabilityDomain::host, "host")
            .error(macRefreshFailedSite);
    }
    if (features_.dictation && !session->isClosed)
        session->send(wire_payload::DictationState{features_.dictation->state()});
}

} // namespace velk
