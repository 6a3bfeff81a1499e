#include "observability/trace_context.hpp"

#include "base/task.hpp"
#include "base/text.hpp"

namespace velk {

ObservabilityIdentifier::ObservabilityIdentifier(std::string_view source) {
    constexpr std::size_t maximumScalars = 96;
    constexpr std::size_t maximumBytes = 4 * maximumScalars;
    if (source.empty() || source.size() > maximumBytes)
        return;
    const auto isAllowed = [](char32_t scalar) {
        return text::isAlphanumeric(scalar) || contains(std::u32string_view(U"._:-"), scalar);
    };
    const std::u32string scalars = text::scalars(source);
    if (scalars.size() <= maximumScalars && std::ranges::all_of(scalars, isAllowed))
        rawValue = source;
}

std::optional<ObservabilityTraceContext> currentTrace() {
    const auto* trace = static_cast<const ObservabilityTraceContext*>(this_task::ambient().get());
    return trace ? std::optional(*trace) : std::nullopt;
}

TraceBinding::TraceBinding(const std::optional<ObservabilityTraceContext>& trace)
    : outer_(std::exchange(this_task::ambient(),
                           trace ? std::make_shared<ObservabilityTraceContext>(*trace) : nullptr)) {}

TraceBinding::~TraceBinding() {
    this_task::ambient() = std::move(outer_);
}

} // namespace velk
