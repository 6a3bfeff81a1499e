#pragma once

#include "observability/trace_context.hpp"

namespace velk {

/// On whose behalf a service runs when a custom client's adapter drives it.
struct AutomationContext {
    std::string adapterID;
    std::optional<ObservabilityTraceContext> traceContext;
    friend bool operator==(const AutomationContext&, const AutomationContext&) = default;
};

} // namespace velk
