#include "VELK_Zarn_Host/server/readiness_reporter.hpp"

namespace velk {
namespace {

using Event = MacInteractionCoordinator::Event;

ObservabilityEvent diagnosticFor(const Event& event, HostInteractionReadiness readiness) {
    using Name = ObservabilityEventName;
    using enum ObservabilityOutcome;
    // In the order of `Event::Kind`.
    constexpr auto steps = std::to_array<std::pair<Name, ObservabilityOutcome>>({
        {Name::hostReadinessChanged, started},
        {Name::displayWakeRequested, started},
        {Name::displayWakeCompleted, succeeded},
        {Name::authenticationWait, blocked},
        {Name::actionDispatched, started},
        {Name::pendingInteractiveActionCancelled, cancelled},
    });
    const auto [name, outcome] = steps.at(static_cast<std::size_t>(event.kind));
    ObservabilityEvent diagnostic{.name = name,
                                  .domain = ObservabilityDomain::mac,
                                  .stage = ObservabilityStage::host,
                                  .outcome = outcome,
                                  .technique = ObservabilityTechnique::appKit};
    if (outcome == blocked || outcome == cancelled)
        diagnostic.severity = ObservabilitySeverity::warning;
    if (name == Name::hostReadinessChanged && readiness == HostInteractionReadiness::ready)
        diagnostic.outcome = succeeded;

    if (event.failure)
        diagnostic.failureCode = failureCode(*event.failure);
    else if (name == Name::hostReadinessChanged || name == Name::authenticationWait)
        diagnostic.failureCode = std::string("mac.").append(rawValue(readiness));
    return diagnostic;
}

} // namespace

Subscription reportReadiness(RoutingContext context) {
    return context.macInteraction.onEvent().subscribe([context](const Event& event) {
        if (event.kind == Event::Kind::readinessChanged)
            context.sessions.broadcast(wire_payload::HostInteractionState{event.state.value()});
        ObservabilityEvent diagnostic = diagnosticFor(event, context.macInteraction.readiness());
        if (event.requestID)
            diagnostic.trace = context.tracer.context(*event.requestID);
        context.observability.record(std::move(diagnostic));
    });
}

} // namespace velk
