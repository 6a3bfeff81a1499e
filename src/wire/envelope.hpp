#pragma once

#include "observability/trace_context.hpp"
#include "wire/payload.hpp"
#include "wire/protocol_version.hpp"

namespace velk {

/// One message between host and controller.
struct ControllerWireEnvelope {
    std::int64_t protocolMajor = ControllerProtocolVersion::major;
    std::int64_t protocolMinor = ControllerProtocolVersion::minor;
    /// The receiver drops repeats.
    UUID messageID;
    Date sentAt;
    /// The sender's counter for this connection.
    std::uint64_t sequence = 0;
    std::optional<ObservabilityTraceContext> traceContext;
    ControllerWirePayload payload;
    VELK_RECORD(ControllerWireEnvelope, protocolMajor, protocolMinor, messageID, sentAt, sequence,
                traceContext, payload);
};

} // namespace velk
