#include "VELK_Zarn_Host/clients/codex/service/event_log.hpp"

namespace velk {

using Name = ObservabilityEventName;
using Outcome = ObservabilityOutcome;

void CodexEventLog::started(std::string_view code) const {
    record({.name = Name::techniqueStarted, .outcome = Outcome::started, .failureCode = code});
}

void CodexEventLog::succeeded(std::string_view code, std::optional<Instant> since) const {
    record({.name = Name::techniqueCompleted, .outcome = Outcome::succeeded, .failureCode = code}, since);
}

void CodexEventLog::failed(std::string_view code, std::optional<Instant> since) const {
    record({.name = Name::techniqueCompleted,
            .severity = ObservabilitySeverity::warning,
            .outcome = Outcome::failed,
            .failureCode = code},
           since);
}

void CodexEventLog::stateChanged(std::string_view code, std::optional<Instant> since) const {
    record({.name = Name::clientStateChanged, .outcome = Outcome::succeeded, .failureCode = code}, since);
}

void CodexEventLog::record(ObservabilityEvent event, std::optional<Instant> since) const {
    event.domain = ObservabilityDomain::codex;
    event.stage = ObservabilityStage::client;
    event.technique = event.technique.value_or(ObservabilityTechnique::processObservation);
    if (since)
        event.durationMilliseconds = toMilliseconds(clock_.now() - *since);
    center_.record(std::move(event));
}

} // namespace velk
