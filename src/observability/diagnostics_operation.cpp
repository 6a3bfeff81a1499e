#include "observability/diagnostics_operation.hpp"

#include "base/text.hpp"

#include <map>

namespace velk {
namespace {

/// "mac.systemVolume" becomes "Mac System Volume".
std::string humanised(std::string_view identifier) {
    std::u32string spaced;
    for (const char32_t scalar : text::scalars(identifier)) {
        if (text::isUppercase(scalar) && !spaced.empty() && !text::isWhitespace(spaced.back()))
            spaced += U' ';
        spaced += scalar == U'.' || scalar == U'-' ? U' ' : scalar;
    }
    return text::capitalized(text::fromScalars(spaced));
}

} // namespace

std::vector<DiagnosticsOperation> DiagnosticsOperation::operations(const ObservabilityEvents& events) {
    std::vector<DiagnosticsOperation> result;
    std::map<std::string, std::size_t> positions;
    for (const ObservabilityEvent& event : events) {
        const std::string id =
            event.trace ? "trace-" + event.trace->traceID.string() : "event-" + event.id.string();
        const auto [position, isNew] = positions.try_emplace(id, result.size());
        if (isNew)
            result.push_back({.id = id});
        result[position->second].events.push_back(event);
    }
    for (DiagnosticsOperation& operation : result)
        std::ranges::stable_sort(operation.events, {}, &ObservabilityEvent::date);
    std::ranges::stable_sort(result, {}, &DiagnosticsOperation::date);
    std::ranges::reverse(result);
    return result;
}

std::optional<ObservabilityTraceContext> DiagnosticsOperation::trace() const {
    const auto found =
        std::ranges::find_if(events, [](const auto& event) { return event.trace.has_value(); });
    return found == events.end() ? std::nullopt : found->trace;
}

std::optional<ObservabilityOutcome> DiagnosticsOperation::outcome() const {
    const auto ended = std::find_if(events.rbegin(), events.rend(), [](const ObservabilityEvent& event) {
        return event.outcome && event.outcome != ObservabilityOutcome::started;
    });
    return (ended == events.rend() ? latestEvent() : *ended).outcome;
}

std::optional<std::int64_t> DiagnosticsOperation::durationMilliseconds() const {
    return std::ranges::max_element(events, {}, &ObservabilityEvent::durationMilliseconds)
        ->durationMilliseconds;
}

std::optional<ObservabilityIdentifier> DiagnosticsOperation::failureCode() const {
    const auto found = std::find_if(events.rbegin(), events.rend(),
                                    [](const auto& event) { return event.failureCode.has_value(); });
    return found == events.rend() ? std::nullopt : found->failureCode;
}

std::vector<ObservabilityAccessibilityMetrics> DiagnosticsOperation::accessibilityMetrics() const {
    std::vector<ObservabilityAccessibilityMetrics> metrics;
    for (const ObservabilityEvent& event : events) {
        if (event.accessibilityMetrics)
            metrics.push_back(*event.accessibilityMetrics);
    }
    return metrics;
}

std::string DiagnosticsOperation::title() const {
    if (const auto context = trace()) {
        for (const auto& identifier : {context->behaviorID, context->controlID}) {
            if (identifier && identifier->rawValue != ObservabilityIdentifier::invalid)
                return humanised(identifier->rawValue);
        }
    }
    return humanised(rawValue(latestEvent().name));
}

std::string DiagnosticsOperation::detailText() const {
    const auto context = trace();
    if (!context)
        return {};
    std::vector<std::string> parts;
    if (context->clientID)
        parts.push_back(text::capitalized(context->clientID->rawValue));
    if (context->controlID)
        parts.push_back(humanised(context->controlID->rawValue));
    parts.push_back("Trace " + context->traceID.string().substr(0, 8));
    return text::join(parts, ", ");
}

std::string DiagnosticsOperation::searchText() const {
    std::vector parts{title(), detailText()};
    for (const ObservabilityEvent& event : events)
        parts.push_back(event.searchText());
    return text::join(parts, " ");
}

std::string stageTitle(const ObservabilityEvent& event) {
    using enum ObservabilityEventName;
    static const std::map<ObservabilityEventName, std::string> titles{
        {controlRouted, "Controller routed command"},
        {controlBlocked, "Controller blocked command"},
        {commandSent, "Controller sent command"},
        {commandReceived, "Host received command"},
        {techniqueStarted, "Client execution started"},
        {techniqueCompleted, "Client execution finished"},
        {verificationCompleted, "Client verification finished"},
        {resultSent, "Host returned result"},
        {resultReceived, "Controller received result"},
    };
    const std::string* known = lookUp(titles, event.name);
    return known ? *known : humanised(rawValue(event.name));
}

std::string title(ObservabilityDomain domain) {
    return text::capitalized(rawValue(domain));
}

std::string title(ObservabilityOutcome outcome) {
    return text::capitalized(rawValue(outcome));
}

bool isProblem(ObservabilityOutcome outcome) {
    using enum ObservabilityOutcome;
    return outcome == failed || outcome == blocked || outcome == unavailable;
}

} // namespace velk
