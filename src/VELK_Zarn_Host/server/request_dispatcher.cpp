#include "VELK_Zarn_Host/server/request_dispatcher.hpp"

#include "VELK_Zarn_Host/server/realtime_route.hpp"
#include "VELK_Zarn_Host/server/sendable.hpp"
#include "wire/frame_codec.hpp"

namespace velk {
namespace {

namespace payload = wire_payload;

constexpr std::uint64_t assetFailedSite = 1300;

template <typename... Kinds>
bool isAnyOf(const HostRequestRoute& route) {
    return (std::holds_alternative<Kinds>(route) || ...);
}

/// The routes whose requests hold something until they are answered, which the session's budget bounds.
bool waitsForAnswer(const HostRequestRoute& route) {
    return isAnyOf<payload::ClientAction, payload::ClientAssetRequest, payload::DictationAction,
                   payload::DesktopPreviewSessionRequest>(route);
}

} // namespace

void RequestDispatcher::handle(const HostSessionPointer& session, ControllerFrameCodec::Received received) {
    if (session->backlog) {
        // The connection has answered it, and a controller that pings while it waits would fill the backlog.
        if (std::holds_alternative<payload::Ping>(received.envelope.payload))
            return;
        if (session->backlog->push(std::move(received)) != QueuePush::refused)
            return;
        session->backlog->clear();
        return handshake_.close(session);
    }
    ControllerWireEnvelope& envelope = received.envelope;
    if (session->isClosed || !handshake_.negotiate(*session, envelope))
        return;

    if (const auto* action = std::get_if<payload::ClientAction>(&envelope.payload)) {
        noteTaskKeyOrder(*session, action->body);
        if (const auto* result = actions_.cachedResult(session->deviceID, envelope.messageID);
            result && session->authorized)
            return session->send(payload::ClientActionResult{*result}, envelope.traceContext);
    }
    if (!session->inboundIDs.insert(envelope.messageID))
        return;

    HostRequest request{.id = envelope.messageID,
                        .sequence = envelope.sequence,
                        .age = fromSeconds(std::max(0.0, context_.loop.date().secondsSince(envelope.sentAt))),
                        .session = session,
                        .trace = context_.tracer.open(envelope)};
    HostRequestRoute route = hostRequestRoute(std::move(envelope.payload));
    if (!isServed(*session, route))
        return refuse(request, route);
    if (waitsForAnswer(route)) {
        auto claim = session->openRequests.claim();
        if (!claim)
            return refuseOverBudget(request, route);
        request.work = std::move(*claim);
    }
    serve(request, std::move(route));
}

void RequestDispatcher::noteTaskKeyOrder(HostSession& session, const ClientAction& action) const {
    // Only for known clients: this runs before authorisation, and a stranger's made-up identifiers would grow
    // the table without end.
    if (!action.value || !catalog_.contains(action.clientID))
        return;
    if (const auto order =
            fromRawValue<TaskKeyOrder>((*action.value)["taskKeyOrder"].stringView().value_or("")))
        session.taskKeyOrderByClient[action.clientID] = *order;
}

bool RequestDispatcher::isServed(const HostSession& session, const HostRequestRoute& route) const {
    if (isAnyOf<payload::Hello, payload::PairingRequest>(route))
        return true;
    if (!session.authorized)
        return false;
    if (isAnyOf<payload::RemoteInputSession, payload::RemoteInputGesture, payload::RemoteInputCommand>(route))
        return features_.remoteInput && session.supports(ControllerFeatureID::remoteInput);
    if (isAnyOf<payload::DesktopPreviewSessionRequest>(route))
        return features_.desktopPreview;
    if (isAnyOf<payload::DictationAction>(route))
        return features_.dictation;
    if (isAnyOf<payload::NotificationSubscription>(route))
        return features_.taskNotifications;
    return true;
}

void RequestDispatcher::serve(const HostRequest& request, HostRequestRoute route) {
    const HostSessionPointer& session = request.session;
    match(
        route, [&](payload::Hello& hello) { handshake_.hello(session, hello.body); },
        [&](payload::PairingRequest& pairing) { beginPairing(session, std::move(pairing.body)); },
        [&](payload::ClientCatalogRequest) { catalog_.sendTo(*session); },
        [&](payload::ClientConfiguration& received) { catalog_.applyConfiguration(received.body); },
        [&](payload::ClientRefresh& client) { refresh(request, client.body); },
        [&](payload::ClientAction& action) { actions_.handle(request, std::move(action.body)); },
        [&](payload::ClientAssetRequest& asset) { tasks_.spawn(serveAsset(request, std::move(asset.body))); },
        [&](payload::ClientRealtime& sample) { routeRealtime(context_, request, sample.body); },
        [&](payload::DictationAction& action) {
            features_.dictation->handle(request, std::move(action.body));
        },
        [&](payload::NotificationSubscription& subscription) { subscribe(*session, subscription.body); },
        [&](payload::DesktopPreviewSessionRequest& preview) {
            features_.desktopPreview->handle(request, preview.body);
        },
        [&](payload::RemoteInputSession& input) { features_.remoteInput->handle(request, input.body); },
        [&](payload::RemoteInputGesture& input) { features_.remoteInput->handle(request, input.body); },
        [&](payload::RemoteInputCommand& input) { features_.remoteInput->handle(request, input.body); },
        [](payload::Ping) { /* The connection has answered it. */ }, [](IgnoredRequest) {});
}

void RequestDispatcher::refuse(const HostRequest& request, const HostRequestRoute& route) {
    HostSession& session = *request.session;
    if (isAnyOf<payload::DictationAction>(route)) {
        if (session.authorized)
            refuseDictation(request, DictationActionFailure::unavailable, "Dictation is unavailable");
        else
            refuseDictation(request, DictationActionFailure::internalFailure, "Controller is not authorised");
    } else if (isAnyOf<payload::DesktopPreviewSessionRequest>(route)) {
        session.send(payload::DesktopPreviewSessionFailure{{DesktopPreviewFailureReason::unsupported}});
    } else if (const auto* input = std::get_if<payload::RemoteInputSession>(&route)) {
        session.send(payload::RemoteInputSessionStatus{
            {.sessionID = input->body.sessionID,
             .surface = input->body.surface,
             .state = RemoteInputSessionState::blocked,
             .failure = RemoteInputFailure::unsupported,
             .recoveryMessage = "Update VELK Zarn Host to use remote input"}});
    }
}

void RequestDispatcher::refuseOverBudget(const HostRequest& request, const HostRequestRoute& route) {
    HostSession& session = *request.session;
    if (const auto* action = std::get_if<payload::ClientAction>(&route)) {
        actions_.refuseOverBudget(request, action->body);
    } else if (isAnyOf<payload::DictationAction>(route)) {
        refuseDictation(request, DictationActionFailure::unavailable, std::string(overBudgetDetail),
                        overBudgetFailureCode);
    } else {
        // These answers say nothing of why, so the diagnostics do; an asset has no failure to send at all.
        context_.observability.record({.name = ObservabilityEventName::diagnostic,
                                       .domain = ObservabilityDomain::host,
                                       .severity = ObservabilitySeverity::warning,
                                       .stage = ObservabilityStage::host,
                                       .outcome = ObservabilityOutcome::blocked,
                                       .failureCode = std::string(overBudgetFailureCode)});
        if (isAnyOf<payload::DesktopPreviewSessionRequest>(route))
            session.send(
                payload::DesktopPreviewSessionFailure{{DesktopPreviewFailureReason::sessionUnavailable}});
    }
}

void RequestDispatcher::refuseDictation(const HostRequest& request, DictationActionFailure failure,
                                        std::string detail, std::optional<std::string_view> failureCode) {
    auto trace = context_.tracer.finish(request.trace, ObservabilityDomain::dictation, false,
                                        failureCode.value_or(rawValue(failure)));
    request.session->send(
        payload::DictationActionResult{
            {.requestID = request.id, .detail = std::move(detail), .failure = failure}},
        std::move(trace));
}

void RequestDispatcher::beginPairing(const HostSessionPointer& session, PairingRequest request) {
    if (handshake_.answersRepeat(*session, request) || !handshake_.checkCode(*session, request))
        return;
    // The keychain takes a moment, and what the controller sends next counts on the outcome.
    session->backlog.emplace(HostSession::backlogBounds, &HostSession::backlogCost);
    tasks_.spawn(pair(session, std::move(request)));
}

Task<> RequestDispatcher::pair(HostSessionPointer session, PairingRequest request) {
    co_await handshake_.pair(session, std::move(request));
    auto backlog = std::exchange(session->backlog, std::nullopt).value().takeAll();
    for (ControllerFrameCodec::Received& received : backlog)
        handle(session, std::move(received));
}

void RequestDispatcher::refresh(const HostRequest& request, const ClientID& client) {
    if (const auto adapter = context_.clients.find(client)) {
        if (const auto [running, isNew] = refreshes_.try_emplace(client, false); isNew)
            tasks_.spawn(refreshUntilCurrent(adapter));
        else
            running->second = true;
        return request.session->send(payload::ClientState{catalog_.sendableState(*adapter)});
    }
    request.session->send(
        payload::ClientActionResult{{.requestID = request.id,
                                     .clientID = client,
                                     .detail = "No Host adapter is registered for " + client.rawValue,
                                     .failure = ClientActionFailure::unknownClient}});
}

Task<> RequestDispatcher::refreshUntilCurrent(HostClientAdapterRegistry::Adapter adapter) {
    const ClientID client = adapter->manifest().id;
    const Subscription finished([this, client] { refreshes_.erase(client); });
    do {
        refreshes_[client] = false;
        try {
            co_await adapter->refreshAndPublish();
        } catch (const Error&) {
            // The controller keeps the state it was sent.
        }
    } while (refreshes_[client]);
}

Task<> RequestDispatcher::serveAsset(HostRequest held, ClientAssetRequest request) {
    const HostSessionPointer& session = held.session;
    const auto adapter = context_.clients.find(request.clientID);
    if (!adapter)
        co_return;
    try {
        if (auto asset = co_await adapter->asset(std::move(request)))
            session->send(payload::ClientAsset{std::move(*asset)});
    } catch (const Error&) {
        ObservabilityLog(context_.observability, ObservabilityDomain::host, "host").error(assetFailedSite);
    }
}

void RequestDispatcher::subscribe(const HostSession& session,
                                  const ControllerNotificationSubscription& subscription) {
    if (subscription.deviceID != session.deviceID)
        return;
    if (const auto credential = context_.pairing.credential(session.deviceID))
        features_.taskNotifications->applySubscription(subscription, *credential);
}

} // namespace velk
