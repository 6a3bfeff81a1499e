#pragma once

#include "observability/journal.hpp"

#include <vector>

namespace velk {

/// One row of the diagnostics page: the events of one interaction, or one event that belongs to none.
struct DiagnosticsOperation {
    std::string id;
    /// Never empty, and in order of date.
    std::vector<ObservabilityEvent> events;

    /// Newest first.
    static std::vector<DiagnosticsOperation> operations(const ObservabilityEvents& events);

    const ObservabilityEvent& latestEvent() const { return events.back(); }
    Date date() const { return latestEvent().date; }
    ObservabilityDomain domain() const { return latestEvent().domain; }
    std::optional<ObservabilityTraceContext> trace() const;
    /// The last outcome that ended something.
    std::optional<ObservabilityOutcome> outcome() const;
    /// That of the longest step.
    std::optional<std::int64_t> durationMilliseconds() const;
    std::optional<ObservabilityIdentifier> failureCode() const;
    std::vector<ObservabilityAccessibilityMetrics> accessibilityMetrics() const;

    std::string title() const;
    std::string detailText() const;
    std::string searchText() const;

    friend bool operator==(const DiagnosticsOperation&, const DiagnosticsOperation&) = default;
};

std::string stageTitle(const ObservabilityEvent& event);
std::string title(ObservabilityDomain domain);
std::string title(ObservabilityOutcome outcome);
bool isProblem(ObservabilityOutcome outcome);

} // namespace velk
