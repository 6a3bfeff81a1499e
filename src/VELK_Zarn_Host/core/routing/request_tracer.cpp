#include "VELK_Zarn_Host/core/routing/request_tracer.hpp"

namespace velk {
namespace {

const ClientID dictationClient{"dictation"};
/// Below this many, a sweep is not worth its walk.
constexpr std::size_t minimumSweep = 64;

} // namespace

ObservabilityDomain observabilityDomain(const ClientID& client) {
    // The domains of the built-in clients bear their names.
    return contains(ClientID::allCases(), client) ? fromRawValue<ObservabilityDomain>(client.rawValue).value()
                                                  : ObservabilityDomain::host;
}

std::shared_ptr<const RequestTrace> RequestTracer::open(const ControllerWireEnvelope& envelope) {
    const auto* action = std::get_if<wire_payload::ClientAction>(&envelope.payload);
    if (!action && !std::holds_alternative<wire_payload::DictationAction>(envelope.payload))
        return nullptr;

    const ClientID& client = action ? action->body.clientID : dictationClient;
    auto context = envelope.traceContext.value_or(ObservabilityTraceContext{.traceID = envelope.messageID});
    if (!context.clientID)
        context.clientID = client.rawValue;
    if (!context.behaviorID && action)
        context.behaviorID = action->body.behaviorID;

    ObservabilityEvent event{.name = ObservabilityEventName::commandReceived,
                             .domain = client == dictationClient ? ObservabilityDomain::dictation
                                                                 : observabilityDomain(client),
                             .trace = context,
                             .stage = ObservabilityStage::host,
                             .outcome = ObservabilityOutcome::started,
                             .technique = ObservabilityTechnique::network};
    observability_.record(event);
    event.name = ObservabilityEventName::techniqueStarted;
    event.stage = ObservabilityStage::client;
    event.technique.reset();
    observability_.record(event);

    auto trace = std::make_shared<const RequestTrace>(RequestTrace{context, clock_.now()});
    // The ended are swept only once they could be as many as those open: each open costs the same however
    // many wait.
    if (traces_.size() >= 2 * openAtLastSweep_ + minimumSweep) {
        std::erase_if(traces_, [](const auto& entry) { return entry.second.expired(); });
        openAtLastSweep_ = traces_.size();
    }
    // The same request sent again once the first has ended, as after a reconnection, is traced anew.
    if (const auto [entry, isNew] = traces_.try_emplace(envelope.messageID, trace);
        !isNew && entry->second.expired())
        entry->second = trace;
    return trace;
}

std::optional<ObservabilityTraceContext>
RequestTracer::finish(const std::shared_ptr<const RequestTrace>& trace, ObservabilityDomain domain,
                      bool success, std::optional<std::string_view> failureCode) {
    ObservabilityEvent event{.name = ObservabilityEventName::techniqueCompleted,
                             .domain = domain,
                             .severity = success ? ObservabilitySeverity::info : ObservabilitySeverity::error,
                             .stage = ObservabilityStage::client,
                             .outcome =
                                 success ? ObservabilityOutcome::succeeded : ObservabilityOutcome::failed,
                             .failureCode = failureCode};
    if (trace) {
        event.trace = trace->context;
        event.durationMilliseconds = toMilliseconds(clock_.now() - trace->startedAt);
    }
    observability_.record(event);
    event.name = ObservabilityEventName::resultSent;
    event.stage = ObservabilityStage::result;
    event.technique = ObservabilityTechnique::network;
    observability_.record(event);
    return event.trace;
}

ObservabilityTraceContext RequestTracer::context(const UUID& requestID) const {
    const auto* entry = lookUp(traces_, requestID);
    const auto trace = entry ? entry->lock() : nullptr;
    return trace ? trace->context : ObservabilityTraceContext{.traceID = requestID};
}

} // namespace velk
