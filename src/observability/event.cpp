#include "observability/event.hpp"

#include "base/text.hpp"

namespace velk {

ObservabilityAccessibilityMetrics::ObservabilityAccessibilityMetrics(
    ObservabilityIdentifier selectorID, ObservabilityIdentifier searchOutcome, std::int64_t visitedCount,
    std::int64_t attributeReadCount, std::int64_t attributeFailureCount, std::int64_t attempts,
    bool budgetExhausted)
    : selectorID(std::move(selectorID)),
      searchOutcome(std::move(searchOutcome)),
      visitedCount(std::max<std::int64_t>(visitedCount, 0)),
      attributeReadCount(std::max<std::int64_t>(attributeReadCount, 0)),
      attributeFailureCount(std::max<std::int64_t>(attributeFailureCount, 0)),
      attempts(std::max<std::int64_t>(attempts, 0)),
      budgetExhausted(budgetExhausted) {}

std::string ObservabilityEvent::searchText() const {
    std::vector<std::string> words;
    const auto addCases = [&](const auto&... values) {
        ((values ? void(words.emplace_back(rawValue(*values))) : void()), ...);
    };
    const auto addIdentifiers = [&](const auto&... values) {
        ((values ? words.push_back(values->rawValue) : void()), ...);
    };

    addCases(&domain, &name, stage, outcome, technique);
    addIdentifiers(failureCode);
    if (trace) {
        addIdentifiers(trace->clientID, trace->controlID, trace->behaviorID);
        words.push_back(trace->traceID.string());
    }
    if (accessibilityMetrics)
        addIdentifiers(&accessibilityMetrics->selectorID, &accessibilityMetrics->searchOutcome);
    return text::join(words, " ");
}

} // namespace velk
