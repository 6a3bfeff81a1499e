#include "VELK_Zarn_Host/server/client_action_route.hpp"

#include "VELK_Zarn_Host/core/client_action_failure.hpp"
#include "VELK_Zarn_Host/server/sendable.hpp"

namespace velk {
namespace {

using enum ClientActionFailure;

constexpr std::string_view previewBehavior = "resource.preview";
constexpr std::string_view userInputBehavior = "resource.userInput.respond";
constexpr std::array readinessFreeMacBehaviors{"mac.lockScreen", "mac.sleepDisplay", "mac.systemMute",
                                               "mac.systemVolume", "mac.keepAwake"};
constexpr char clientStoppedDetail[] = "The client stopped before it finished the action";
constexpr std::string_view workRefusedFailureCode = "host.workRefused";

bool isOffered(const HostClientAdapter& adapter, const ClientAction& action) {
    // Codex's questions are answered from a task's preview, which is no control on the board.
    return adapter.advertises(action) ||
           (action.clientID == ClientID::codex && action.behaviorID == userInputBehavior &&
            adapter.manifest().capabilities.contains(ControllerCapability::taskPreview));
}

bool hasStaleMapping(const HostClientAdapter& adapter, const ClientAction& action) {
    return action.behaviorID != previewBehavior && action.expectedMappingRevision &&
           *action.expectedMappingRevision != adapter.mappingRevision();
}

bool isPointerClick(const ClientAction& action) {
    return action.behaviorID == "client.navigationJoystick" &&
           action.interaction.type == ClientInteractionType::select &&
           action.interaction.optionID == "pointerClick";
}

} // namespace

bool requiresInteractiveMac(const ClientAction& action) {
    const std::string& behavior = action.behaviorID;
    if (action.clientID == ClientID::mac)
        return !behavior.starts_with("mac.media.") && !contains(readinessFreeMacBehaviors, behavior);
    const bool isAgent = contains(ClientID::allCases(), action.clientID);
    return !isAgent || (behavior != previewBehavior && behavior != userInputBehavior);
}

ClientActionRoute::ClientActionRoute(RoutingContext context, const HostFeatures& features)
    : context_(context),
      features_(features),
      adapterResults_(
          context.clients.onActionResult().subscribe([this](const auto& result) { deliver(result); })),
      adapterRemovals_(
          context.clients.onRemoval().subscribe([this](const auto& client) { abandonActionsOf(client); })) {}

void ClientActionRoute::handle(const HostRequest& request, ClientAction action) {
    const HostResultCache<ClientActionResult>::Key key{request.session->deviceID, request.id};
    if (!results_.beginProcessing(key))
        return;
    const Job job{request, std::move(action)};
    if (results_.isProcessingForAnother(key))
        return refuse(job, {invalidRequest, "Another request with this identifier is under way"});
    if (const auto refusal = admit(job.action))
        return refuse(job, *refusal);
    if (!requiresInteractiveMac(job.action))
        return dispatch(job);

    const auto outcome = context_.macInteraction.perform(
        {.requestID = request.id,
         .ownerID = request.session->deviceID,
         .kind = "client.action",
         .execute = [this, job] { dispatch(job); },
         .fail = [this, job](MacInteractionFailure failure) { refuse(job, readinessRefusal(failure)); }});
    if (outcome.kind == MacInteractionCoordinator::Outcome::Kind::busy)
        refuse(job, {controllerBusy, context_.macInteraction.busyDetail(), "mac.interactiveBusy"});
}

std::optional<ClientActionRoute::Refusal> ClientActionRoute::admit(const ClientAction& action) const {
    const auto adapter = context_.clients.find(action.clientID);
    if (!adapter)
        return Refusal{unknownClient, "No Host adapter is registered for " + action.clientID.rawValue};
    if (!action.isValid() || !isOffered(*adapter, action)) {
        return Refusal{action.isValid() ? unsupportedAction : invalidRequest,
                       "The requested client behavior is invalid or is not advertised"};
    }
    if (hasStaleMapping(*adapter, action))
        return Refusal{verificationFailed, "The client mapping changed; refresh and try again"};
    return std::nullopt;
}

ClientActionRoute::Refusal ClientActionRoute::readinessRefusal(MacInteractionFailure failure) {
    // In the order of `MacInteractionFailure`.
    constexpr auto answers = std::to_array<std::pair<ClientActionFailure, const char*>>({
        {unavailable, "The Mac display could not be woken"},
        {timeout, "The Mac display did not wake"},
        {authenticationRequired, "Unlock Mac to continue timed out"},
        {authenticationRequired, "Unlock Mac to continue"},
        {unavailable, "The pending Mac action was cancelled"},
    });
    const auto& [answer, detail] = answers.at(static_cast<std::size_t>(failure));
    return {answer, detail, failureCode(failure)};
}

void ClientActionRoute::dispatch(const Job& job) {
    const auto adapter = context_.clients.find(job.action.clientID);
    if (!adapter)
        return refuse(job, {unavailable, clientStoppedDetail});
    if (hasStaleMapping(*adapter, job.action))
        return refuse(job, {verificationFailed, "The client mapping changed while the Mac was unavailable"});
    if (isPointerClick(job.action))
        return clickPointer(job);

    // First, since the adapter may report its result at once.
    const HostRequest& request = job.request;
    running_.emplace(request.id, Running{.controllerID = request.session->deviceID,
                                         .session = request.session,
                                         .trace = request.trace,
                                         .work = request.work,
                                         .clientID = job.action.clientID,
                                         .behaviorID = job.action.behaviorID,
                                         .targetID = job.action.targetID});
    try {
        adapter->execute(job.action, job.request.id);
    } catch (const WorkRefusedError& error) {
        // A client whose queue is full has taken nothing, and the controller waits for its answer.
        running_.erase(request.id);
        refuse(job, {unavailable, error.what(), workRefusedFailureCode});
    }
}

void ClientActionRoute::clickPointer(const Job& job) {
    // The click is over before any other request is looked at, so it need not take the lease.
    const auto* holder = context_.leases.holder(ControllerInteractionResource::pointer);
    if (holder && holder->id != job.request.session->deviceID)
        return refuse(job, {controllerBusy, holder->name + " is using pointer control"});

    const auto failure = features_.pointer ? features_.pointer->performNavigationPointerClick()
                                           : ControllerActionFailure::keyEventUnavailable;
    if (failure)
        return refuse(job, {clientActionFailure(*failure), std::string(rawValue(*failure))});
    answer(
        job.request,
        {.requestID = job.request.id, .clientID = job.action.clientID, .success = true, .detail = "Clicked"});
}

void ClientActionRoute::refuse(const Job& job, const Refusal& refusal) {
    answer(job.request,
           {.requestID = job.request.id,
            .clientID = job.action.clientID,
            .detail = refusal.detail,
            .failure = refusal.failure},
           refusal.code);
}

void ClientActionRoute::refuseOverBudget(const HostRequest& request, const ClientAction& action) {
    const ClientActionResult result{.requestID = request.id,
                                    .clientID = action.clientID,
                                    .detail = std::string(overBudgetDetail),
                                    .failure = unavailable};
    auto trace = context_.tracer.finish(request.trace, observabilityDomain(result.clientID), false,
                                        overBudgetFailureCode);
    request.session->send(wire_payload::ClientActionResult{result}, std::move(trace));
}

void ClientActionRoute::deliver(const ClientActionResult& result) {
    const auto entry = running_.extract(result.requestID);
    if (!entry)
        return answer({}, result); // The host's own menu asked, or this is a second result.

    const Running& running = entry.mapped();
    if (features_.dictation && result.success && running.clientID == result.clientID &&
        running.behaviorID == "composer.submit")
        features_.dictation->releaseFrozenTarget(running.controllerID, running.clientID, running.targetID);
    answer(running.controllerID, running.session.lock(), running.trace, result);
}

void ClientActionRoute::abandonActionsOf(const ClientID& client) {
    std::vector<UUID> abandoned;
    for (const auto& [id, running] : running_) {
        if (running.clientID == client)
            abandoned.push_back(id);
    }
    // Answering may reach whatever the results go to, which may change what runs.
    for (const UUID& id : abandoned) {
        if (const auto entry = running_.extract(id)) {
            const Running& running = entry.mapped();
            answer(running.controllerID, running.session.lock(), running.trace,
                   {.requestID = id,
                    .clientID = running.clientID,
                    .detail = clientStoppedDetail,
                    .failure = unavailable});
        }
    }
}

void ClientActionRoute::answer(const HostRequest& request, const ClientActionResult& result,
                               std::optional<std::string_view> failureCode) {
    answer(request.session ? request.session->deviceID : "", request.session, request.trace, result,
           failureCode);
}

void ClientActionRoute::answer(const std::string& controllerID, const HostSessionPointer& session,
                               const std::shared_ptr<const RequestTrace>& requestTrace,
                               const ClientActionResult& given, std::optional<std::string_view> failureCode) {
    const ClientActionResult result = Sendable::result(given);
    results_.store(result, {controllerID, result.requestID});
    if (!failureCode && result.failure)
        failureCode = rawValue(*result.failure);
    auto trace = context_.tracer.finish(requestTrace, observabilityDomain(result.clientID), result.success,
                                        failureCode);
    if (session)
        session->send(wire_payload::ClientActionResult{result}, std::move(trace));
}

} // namespace velk
