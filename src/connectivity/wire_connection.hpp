#pragma once

#include "base/event_loop.hpp"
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

    ControllerWireConnection(EventLoop& loop, std::unique_ptr<ControllerByteTransport> transport)
        : loop_(loop), transport_(std::move(transport)) {}

    void start();
    /// A failure is reported as the state `failed` too, and the owner decides whether to cancel.
    void send(ControllerWirePayload payload, UUID messageID = UUID::random(),
              std::optional<ObservabilityTraceContext> trace = std::nullopt, Completion completion = nullptr);
    /// As `send`, but a newer payload under the same key takes the place of this one while it waits.
    void sendReplacing(const std::string& key, ControllerWirePayload payload,
                       std::optional<ObservabilityTraceContext> trace = std::nullopt);
    void setOutboundProtocol(std::int64_t major, std::int64_t minor);
    /// Nothing more is delivered, not even the rest of the current reception. Neither is anything once a send
    /// was refused or the transport failed.
    void cancel();

    std::string authenticatedIdentity() const { return transport_->authenticatedIdentity(); }
    std::string peerAddress() const { return transport_->peerAddress(); }
    void endKeyTry() { transport_->endKeyTry(); }

    // Set these before `start`.
    std::function<void(const State&)> onStateChange;
    std::function<void(ControllerFrameCodec::Received, Timing)> onEnvelope;
    std::function<void(const std::string&)> onDiagnostic;

private:
    void send(const std::string& key, ControllerWirePayload payload, UUID messageID,
              std::optional<ObservabilityTraceContext> trace, Completion completion);
    void receive(ByteView bytes);
    /// Decodes and hands over the next few frames, and leaves the rest for a later turn.
    void handleSlice();
    bool isDeaf() const { return isCancelled_ || hasFailed_; }
    void report(const State& state);
    void fail(std::string_view step, const std::string& reason);
    template <typename... Arguments>
    void diagnose(std::string_view format, const Arguments&... arguments) const;

    EventLoop& loop_;
    std::unique_ptr<ControllerByteTransport> transport_;
    Bytes receiveBuffer_;
    /// Of the bytes at the front of the buffer that are handled and not yet erased.
    std::size_t handledBytes_ = 0;
    /// When the first of the frames still in the buffer arrived.
    Instant receivedAt_;
    bool isSliceDue_ = false;
    /// Once a send is refused or the transport fails, nothing more is handed over.
    bool hasFailed_ = false;
    std::uint64_t nextSequence_ = 1;
    std::int64_t outboundProtocolMajor_ = ControllerProtocolVersion::major;
    std::int64_t outboundProtocolMinor_ = ControllerProtocolVersion::minor;
    bool isCancelled_ = false;
    Lifetime lifetime_;
};

} // namespace velk
