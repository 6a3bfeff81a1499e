#include "VELK_Zarn_Host/clients/claude/window/search_report.hpp"

#include <fmt/core.h>

namespace velk::claude {

ObservabilityEvent searchEvent(std::string_view selectorID, bool found,
                               const AccessibilitySemanticSearchResult& search) {
    ObservabilityEvent event{.name = ObservabilityEventName::techniqueCompleted,
                             .domain = ObservabilityDomain::claude,
                             .stage = ObservabilityStage::client,
                             .outcome =
                                 found ? ObservabilityOutcome::succeeded : ObservabilityOutcome::failed,
                             .technique = ObservabilityTechnique::accessibility,
                             .durationMilliseconds = search.metrics.elapsedMilliseconds(),
                             .accessibilityMetrics = search.observabilityMetrics(selectorID)};
    if (!found || search.metrics.budgetExhausted) {
        event.severity = ObservabilitySeverity::warning;
        event.failureCode = fmt::format("accessibility.search.{}.{}", selectorID, rawValue(search.outcome));
    }
    return event;
}

void addCost(AccessibilitySearchMetrics& later, const AccessibilitySearchMetrics& earlier) {
    later.elapsedNanoseconds += earlier.elapsedNanoseconds;
    later.visitedCount += earlier.visitedCount;
    later.attributeReadCount += earlier.attributeReadCount;
    later.attributeFailureCount += earlier.attributeFailureCount;
    later.attempts += earlier.attempts;
    later.budgetExhausted |= earlier.budgetExhausted;
}

} // namespace velk::claude
