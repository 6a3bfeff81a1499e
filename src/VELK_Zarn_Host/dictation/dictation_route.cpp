#include "VELK_Zarn_Host/dictation/dictation_route.hpp"

namespace velk {
namespace {

using namespace dictation_action;
using Failure = DictationActionFailure;

constexpr auto lease = ControllerInteractionResource::dictation;
constexpr const char* startKind = "dictation.start";

/// In the order of `MacInteractionFailure`.
constexpr std::array<std::pair<Failure, const char*>, allCases<MacInteractionFailure>().size()>
    readinessFailures{{
        {Failure::unavailable, "The Mac display could not be woken"},
        {Failure::unavailable, "The Mac display did not wake"},
        {Failure::authenticationRequired, "Unlock Mac to continue timed out"},
        {Failure::authenticationRequired, "Unlock Mac to continue"},
        {Failure::unavailable, "Dictation was cancelled before the Mac became ready"},
    }};

std::optional<ClientID> clientStartedBy(const DictationAction& action) {
    return match(action, [](const auto& request) -> std::optional<ClientID> {
        if constexpr (requires { request.for_; })
            return request.for_;
        return std::nullopt;
    });
}

} // namespace

DictationRoute::DictationRoute(RoutingContext context, DictationService& dictation,
                               TranscriptionEngine& transcription)
    : context_(context),
      dictation_(dictation),
      transcription_(transcription),
      serviceResults_(
          dictation.onResult().subscribe([this](const auto& result) { handleDictationResult(result); })),
      stateChanges_(transcription.onStateChange().subscribe(
          [this](const auto& state) { context_.sessions.broadcast(wire_payload::DictationState{state}); })) {}

DictationRoute::Step DictationRoute::stepOf(const DictationAction& action) {
    return match(
        action, [](const Start&) { return Step::start; },
        [](const StartFromController&) { return Step::start; }, [](const Stop&) { return Step::finish; },
        [](const FinishFromController&) { return Step::finish; },
        [](const SendPending&) { return Step::send; }, [](const Cancel&) { return Step::cancel; },
        [](const auto&) { return Step::setting; });
}

void DictationRoute::handle(const HostRequest& request, DictationAction action) {
    if (const DictationActionResult* known = results_.value({request.owner().id, request.id}))
        return request.session->send(wire_payload::DictationActionResult{*known}, request.traceContext());
    if (!results_.beginProcessing({request.owner().id, request.id}))
        return;

    const Step step = stepOf(action);
    const bool withdraws = step == Step::cancel || std::holds_alternative<Stop>(action);
    if (withdraws && context_.macInteraction.cancelPendingAction(request.owner().id, startKind))
        reply(request,
              {.requestID = request.id,
               .success = true,
               .detail = "Dictation cancelled before recording started"},
              std::nullopt);
    else if (std::holds_alternative<FinishFromController>(action) && openRequestsOf(request.owner().id) > 0)
        // Queued, each would hold its audio until its turn.
        refuse(request, Failure::controllerBusy, "An earlier dictation request is still under way",
               rawValue(Failure::controllerBusy));
    else if (openRequestsOf(request.owner().id) >= maximumOpenRequestsPerController &&
             !(step == Step::cancel && openRequestsOf(request.owner().id, Step::cancel) == 0))
        // Each waits behind a transcription, which may take hours; one cancel, which ends them, may pass.
        refuse(request, Failure::controllerBusy, "Too many dictation requests are under way",
               rawValue(Failure::controllerBusy));
    else if (step == Step::start || step == Step::send)
        runWhenReady(request, std::move(action), step == Step::start ? startKind : "dictation.delivery");
    else
        runDictationAction(request, std::move(action));
}

void DictationRoute::runWhenReady(const HostRequest& request, DictationAction action, std::string kind) {
    const auto outcome = context_.macInteraction.perform(
        {.requestID = request.id,
         .ownerID = request.owner().id,
         .kind = std::move(kind),
         .execute = lifetime_.guard(
             [this, request, action = std::move(action)] { runDictationAction(request, action); }),
         .fail = lifetime_.guard([this, request](MacInteractionFailure cause) {
             const auto& [failure, detail] = readinessFailures.at(static_cast<std::size_t>(cause));
             refuse(request, failure, detail, failureCode(cause));
         })});
    if (outcome.kind == MacInteractionCoordinator::Outcome::Kind::busy)
        refuse(request, Failure::controllerBusy, context_.macInteraction.busyDetail(), "mac.interactiveBusy");
}

void DictationRoute::runDictationAction(const HostRequest& request, DictationAction action) {
    OpenRequest open{.request = request, .step = stepOf(action), .startedClient = clientStartedBy(action)};
    const auto* holder = context_.leases.holder(lease);
    if (open.step != Step::setting && holder && holder->id != request.owner().id)
        return refuse(request, Failure::controllerBusy, holder->name + " is using dictation",
                      rawValue(Failure::controllerBusy));
    if (open.step == Step::start) {
        open.tookLease = holder == nullptr;
        context_.leases.acquire(lease, request.owner());
        ++leaseRenewals_;
    }
    open.leaseRenewal = leaseRenewals_;

    openRequests_.emplace(request.id, std::move(open));
    const TraceBinding trace(request.traceContext());
    dictation_.perform(std::move(action), request.id);
}

std::size_t DictationRoute::openRequestsOf(const std::string& ownerID, std::optional<Step> step) const {
    return static_cast<std::size_t>(std::ranges::count_if(openRequests_, [&](const auto& entry) {
        return entry.second.request.owner().id == ownerID && (!step || entry.second.step == *step);
    }));
}

void DictationRoute::handleDictationResult(const DictationActionResult& result) {
    const auto failureCode = result.failure ? std::optional(rawValue(*result.failure)) : std::nullopt;
    const auto entry = openRequests_.extract(result.requestID);
    if (!entry) {
        // The settings window's actions have nobody waiting, and are its own to report.
        if (ownCancellations_.erase(result.requestID) > 0) {
            results_.store(result, {"", result.requestID});
            context_.tracer.finish(nullptr, ObservabilityDomain::dictation, result.success, failureCode);
        }
        return;
    }
    const OpenRequest& open = entry.mapped();
    if (open.step == Step::start && result.success) {
        leaseClient_ = open.startedClient;
        if (open.request.session->authorized && !context_.leases.holder(lease))
            context_.leases.acquire(lease, open.request.owner());
        lastSucceededRenewal_ = std::max(lastSucceededRenewal_, open.leaseRenewal);
    }
    if (open.request.session->authorized && endsLease(open, result))
        endLease(open.request.owner().id, open.deferredEnd.value_or(open.leaseRenewal));
    reply(open.request, result, failureCode);
}

// Ends the lease as a result handed over at `renewal`. A later start records under it, or may still, of the
// same controller: the lease is that start's to give back if it fails.
void DictationRoute::endLease(const std::string& ownerID, std::uint64_t renewal) {
    if (renewal < lastSucceededRenewal_)
        return;
    OpenRequest* later = nullptr;
    for (auto& [id, other] : openRequests_)
        if (other.step == Step::start && other.leaseRenewal > renewal &&
            other.request.owner().id == ownerID && (!later || other.leaseRenewal > later->leaseRenewal))
            later = &other;
    if (later) {
        later->deferredEnd = std::min(later->deferredEnd.value_or(renewal), renewal);
        return;
    }
    context_.leases.release(lease, ownerID);
    leaseClient_.reset();
}

bool DictationRoute::endsLease(const OpenRequest& open, const DictationActionResult& result) const {
    if (open.step == Step::start)
        return !result.success && (open.tookLease || open.deferredEnd);
    if (!result.success)
        return result.failure == Failure::noPendingTranscript || result.failure == Failure::targetChanged;
    return open.step == Step::send || open.step == Step::cancel ||
           (open.step == Step::finish && leaseClient_ == ClientID::mac);
}

void DictationRoute::refuse(const HostRequest& request, Failure failure, std::string detail,
                            std::string_view code) {
    reply(request, {.requestID = request.id, .detail = std::move(detail), .failure = failure}, code);
}

void DictationRoute::reply(const HostRequest& request, const DictationActionResult& result,
                           std::optional<std::string_view> failureCode) {
    results_.store(result, {request.owner().id, request.id});
    request.session->send(
        wire_payload::DictationActionResult{result},
        context_.tracer.finish(request.trace, ObservabilityDomain::dictation, result.success, failureCode));
}

void DictationRoute::releaseFrozenTarget(const std::string& submitterID, const ClientID& client,
                                         const std::optional<std::string>& targetID) {
    if (!dictation_.releaseFrozenTarget(client, targetID))
        return;
    // Another controller's dictation is not the submitter's to end, nor is a start it has sent since.
    if (context_.leases.isOwner(lease, submitterID))
        endLease(submitterID, lastSucceededRenewal_);
}

void DictationRoute::leaseHolderLeft() {
    leaseClient_.reset();
    cancel();
}

// A recording that began through one of Codex's own actions holds no lease.
void DictationRoute::lastControllerLeft() {
    if (state().phase == TranscriptionPhase::recording)
        cancel();
}

void DictationRoute::cancel() {
    const UUID requestID = UUID::random();
    ownCancellations_.insert(requestID);
    dictation_.perform(Cancel{}, requestID);
}

} // namespace velk
