#pragma once

#include "observability/center.hpp"
#include "wire/envelope.hpp"

namespace velk {

struct RequestTrace {
    ObservabilityTraceContext context;
    Instant startedAt;
};

/// The domain in which a client's events are recorded.
ObservabilityDomain observabilityDomain(const ClientID& client);

/// Records the way of client and dictation actions through the host. A trace lives only as long as its
/// request is held, so no way of dropping a request leaves one behind.
class RequestTracer : Pinned {
public:
    RequestTracer(const Clock& clock, ObservabilityCenter& observability)
        : clock_(clock), observability_(observability) {}

    /// Null for the kinds that are not traced.
    std::shared_ptr<const RequestTrace> open(const ControllerWireEnvelope& envelope);
    /// Records the two closing events, and returns the context for the reply. `trace` may be null.
    std::optional<ObservabilityTraceContext> finish(const std::shared_ptr<const RequestTrace>& trace,
                                                    ObservabilityDomain domain, bool success,
                                                    std::optional<std::string_view> failureCode);
    /// That of an open request, or else one that holds only the identifier.
    ObservabilityTraceContext context(const UUID& requestID) const;

private:
    const Clock& clock_;
    ObservabilityCenter& observability_;
    std::map<UUID, std::weak_ptr<const RequestTrace>> traces_;
    std::size_t openAtLastSweep_ = 0;
};

} // namespace velk
