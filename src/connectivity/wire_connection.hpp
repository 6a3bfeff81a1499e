#pragma once

#include "platform/byte_transport.hpp"
#include "wire/frame_codec.hpp"

namespace velk {

/// Whole envelopes over a byte transport. It stamps what it sends and answers pings by itself. Main thread.
/// `onEnvelope` and `onStateChange` may destroy it.
class ControllerWireConnection : Pinned {
public:
    using State = TransportState;
    using Completion = ControllerByteTransport::Completion;

    struct Timing {
        Instant receivedAt;
        Instant decodedAt;
    };

    ControllerWireConnection(const Clock& clock, std::unique_ptr<ControllerByteTransport> transport)
        : clock_(clock), transport_(std::move(transport)) {}

    void start();
    /// A failure is reported as the state `failed` too, and the owner decides whether to cancel.
    void send(ControllerWirePayload payload, UUID messageID = UUID::random(),
              std::optional<ObservabilityTraceContext> trace = std::nullopt, Completion completion = nullptr);
    void setOutboundProtocol(std::int64_t major, std::int64_t minor);
    /// Nothing more is delivered, not even the rest of the current reception.
    void cancel();

    std::string authenticatedIdentity() const { return transport_->authenticatedIdentity(); }
    void endKeyTry() { transport_->endKeyTry(); }

    // Set these before `start`.
    std::function<void(const State&)> onStateChange;
    std::function<void(ControllerFrameCodec::Received, Timing)> onEnvelope;
    std::function<void(const std::string&)> onDiagnostic;

private:
    void receive(ByteView bytes);
    void report(const State& state) const;
    void fail(std::string_view step, const std::string& reason) const;
    template <typename... Arguments>
    void diagnose(std::string_view format, const Arguments&... arguments) const;

    const Clock& clock_;
    std::unique_ptr<ControllerByteTransport> transport_;
    Bytes receiveBuffer_;
    std::uint64_t nextSequence_ = 1;
    std::int64_t outboundProtocolMajor_ = ControllerProtocolVersion::major;
    std::int64_t outboundProtocolMinor_ = ControllerProtocolVersion::minor;
    bool isCancelled_ = false;
    Lifetime lifetime_;
};

} // namespace velk
