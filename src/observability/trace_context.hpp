#pragma once

#include "base/describe.hpp"
#include "base/utility.hpp"
#include "base/uuid.hpp"

#include <memory>

namespace velk {

/// The only text that an event can carry: 1 to 96 letters, digits and ".", "_", ":", "-". Anything else
/// becomes "invalid", which keeps titles, transcripts and credentials out of the journal and the system log.
struct ObservabilityIdentifier {
    static constexpr std::string_view invalid = "invalid";

    std::string rawValue{invalid};

    ObservabilityIdentifier() = default;
    ObservabilityIdentifier(std::string_view text);
    ObservabilityIdentifier(const std::string& text) : ObservabilityIdentifier(std::string_view(text)) {}
    ObservabilityIdentifier(const char* text) : ObservabilityIdentifier(std::string_view(text)) {}

    VELK_WRAPPER(ObservabilityIdentifier);
};

/// Ties together the events of one interaction across controller, transport, host and client.
struct ObservabilityTraceContext {
    UUID traceID;
    std::optional<UUID> interactionID;
    std::optional<UUID> connectionID;
    std::optional<ObservabilityIdentifier> clientID;
    std::optional<ObservabilityIdentifier> controlID;
    std::optional<ObservabilityIdentifier> behaviorID;
    std::optional<ObservabilityIdentifier> input;
    VELK_RECORD(ObservabilityTraceContext, traceID, interactionID, connectionID, clientID, controlID,
                behaviorID, input);
};

/// The trace that the innermost `TraceBinding` of this task, or of whatever spawned it, has bound.
std::optional<ObservabilityTraceContext> currentTrace();

/// Binds a trace for the length of a block, suspensions included. Tasks spawned in the block keep it.
class [[nodiscard]] TraceBinding : Pinned {
public:
    explicit TraceBinding(const std::optional<ObservabilityTraceContext>& trace);
    ~TraceBinding();

private:
    std::shared_ptr<const void> outer_;
};

} // namespace velk
