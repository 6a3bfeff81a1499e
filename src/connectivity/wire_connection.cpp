#include "connectivity/wire_connection.hpp"

#include "wire/frame_codec.hpp"

#include <fmt/core.h>

namespace velk {

template <typename... Arguments>
void ControllerWireConnection::diagnose(std::string_view format, const Arguments&... arguments) const {
    if (onDiagnostic)
        onDiagnostic(fmt::format(fmt::runtime(format), arguments...));
}

void ControllerWireConnection::start() {
    transport_->onStateChange = [this](const State& state) { report(state); };
    transport_->onReceive = [this](ByteView bytes) { receive(bytes); };
    transport_->start();
}

void ControllerWireConnection::send(ControllerWirePayload payload, UUID messageID,
                                    std::optional<ObservabilityTraceContext> trace, Completion completion) {
    send({}, std::move(payload), messageID, std::move(trace), std::move(completion));
}

void ControllerWireConnection::sendReplacing(const std::string& key, ControllerWirePayload payload,
                                             std::optional<ObservabilityTraceContext> trace) {
    send(key, std::move(payload), UUID::random(), std::move(trace), nullptr);
}

void ControllerWireConnection::send(const std::string& key, ControllerWirePayload payload, UUID messageID,
                                    std::optional<ObservabilityTraceContext> trace, Completion completion) {
    const std::string id = messageID.string();
    Bytes frame;
    try {
        frame = ControllerFrameCodec::encode({.protocolMajor = outboundProtocolMajor_,
                                              .protocolMinor = outboundProtocolMinor_,
                                              .messageID = messageID,
                                              .sentAt = loop_.date(),
                                              .sequence = nextSequence_++,
                                              .traceContext = std::move(trace),
                                              .payload = std::move(payload)});
    } catch (const Error& error) {
        fail("send encoding failed id=" + id, error.what());
        if (completion)
            completion(error.what());
        return;
    }

    diagnose("send queued id={} bytes={}", id, frame.size());
    auto noteOutcome = lifetime_.guard([this, id](const std::optional<std::string>& failure) {
        if (failure)
            fail("send failed id=" + id, *failure);
        else
            diagnose("send completed id={}", id);
    });
    auto outcome = [noteOutcome, completion](const auto& failure) mutable {
        noteOutcome(failure);
        if (completion)
            completion(failure);
    };
    if (key.empty())
        transport_->send(std::move(frame), std::move(outcome));
    else
        transport_->sendReplacing(key, std::move(frame), std::move(outcome));
}

void ControllerWireConnection::setOutboundProtocol(std::int64_t major, std::int64_t minor) {
    outboundProtocolMajor_ = major;
    outboundProtocolMinor_ = minor;
}

void ControllerWireConnection::cancel() {
    isCancelled_ = true;
    receiveBuffer_ = Bytes();
    handledBytes_ = 0;
    transport_->cancel();
}

void ControllerWireConnection::receive(ByteView bytes) {
    if (isDeaf())
        return;
    if (handledBytes_ == receiveBuffer_.size()) {
        receiveBuffer_.clear();
        handledBytes_ = 0;
        receivedAt_ = loop_.now();
    }
    append(receiveBuffer_, bytes);
    if (receiveBuffer_.size() - handledBytes_ > ControllerWireLimits::maximumUnhandledBytes) {
        const auto alive = lifetime_.watch();
        fail("receive backlog", "The controller sent more than the host can take at once");
        if (!alive.expired())
            cancel();
        return;
    }
    if (!isSliceDue_)
        handleSlice();
}

void ControllerWireConnection::handleSlice() {
    isSliceDue_ = false;
    const auto alive = lifetime_.watch();
    std::vector<ControllerFrameCodec::Received> envelopes;
    try {
        envelopes =
            ControllerFrameCodec::decode(receiveBuffer_, handledBytes_, ControllerWireLimits::framesPerTurn);
    } catch (const Error& error) {
        fail("receive decode failed", error.what());
        if (!alive.expired())
            cancel();
        return;
    }
    // Erased once they are the greater part, so that many small frames cost linear time.
    if (handledBytes_ > receiveBuffer_.size() / 2) {
        receiveBuffer_.erase(receiveBuffer_.begin(),
                             receiveBuffer_.begin() + static_cast<std::ptrdiff_t>(handledBytes_));
        handledBytes_ = 0;
    }
    if (envelopes.empty())
        return;

    const Timing timing{receivedAt_, loop_.now()};
    diagnose("received frames={}", envelopes.size());
    const auto deliver = onEnvelope;
    for (ControllerFrameCodec::Received& received : envelopes) {
        if (const auto* ping = std::get_if<wire_payload::Ping>(&received.envelope.payload))
            send(wire_payload::Pong{ping->body});
        if (isDeaf())
            return;
        if (deliver)
            deliver(std::move(received), timing);
        if (alive.expired() || isDeaf())
            return;
    }
    if (envelopes.size() == ControllerWireLimits::framesPerTurn) {
        isSliceDue_ = true;
        loop_.post(lifetime_.guard([this] {
            if (!isDeaf())
                handleSlice();
        }));
    }
}

void ControllerWireConnection::report(const State& state) {
    if (state.phase == State::Phase::failed || state.phase == State::Phase::cancelled)
        hasFailed_ = true;
    if (const auto callback = onStateChange)
        callback(state);
}

void ControllerWireConnection::fail(std::string_view step, const std::string& reason) {
    diagnose("{} error={}", step, reason);
    report(State::failed(reason));
}

} // namespace velk
