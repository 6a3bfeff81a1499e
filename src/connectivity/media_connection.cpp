#include "connectivity/media_connection.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

constexpr std::size_t maximumFramesInFlight = 4;
constexpr std::size_t maximumBytesInFlight = 1 << 20;
/// A viewer who has stopped reading never takes the last packet.
constexpr Duration finishTimeout = 5s;

} // namespace

void DesktopPreviewMediaConnection::start() {
    transport_->onStateChange = [this](const TransportState& state) { report(state); };
    transport_->onReceive = [this](ByteView bytes) { receive(bytes); };
    transport_->start();
}

void DesktopPreviewMediaConnection::receive(ByteView bytes) {
    if (isStopped_)
        return;
    const auto alive = lifetime_.watch();
    append(receiveBuffer_, bytes);
    std::vector<DesktopPreviewMediaPacket> packets;
    try {
        packets = DesktopPreviewMediaPacketCodec::extractPackets(receiveBuffer_);
    } catch (const DesktopPreviewMediaCodecError& error) {
        report(TransportState::failed(error.what()));
        if (!alive.expired())
            cancel();
    }
    for (const DesktopPreviewMediaPacket& packet : packets) {
        if (alive.expired() || isStopped_)
            return;
        if (const auto callback = onPacket)
            callback(packet);
    }
}

bool DesktopPreviewMediaConnection::send(const DesktopPreviewMediaPacket& packet) {
    Bytes bytes;
    try {
        bytes = DesktopPreviewMediaPacketCodec::encode(packet, mediaProtocolVersion);
    } catch (const DesktopPreviewMediaCodecError& error) {
        if (onDiagnostic)
            onDiagnostic(fmt::format("desktop preview packet rejected: {}", error.what()));
        loop_.post(lifetime_.guard([this, state = TransportState::failed(error.what())] {
            // Ended meanwhile, its owner would take this for the end of the transport, and cut short a
            // close that is still on its way.
            if (!isStopped_)
                report(state);
        }));
        return false;
    }

    if (std::holds_alternative<media_packet::VideoAccessUnit>(packet))
        return sendVideo(std::move(bytes));
    if (std::holds_alternative<media_packet::Frame>(packet))
        sendFrame(std::move(bytes));
    else
        write(std::move(bytes), [] {});
    return true;
}

bool DesktopPreviewMediaConnection::sendVideo(Bytes unit) {
    const std::size_t size = unit.size();
    if (isStopped_ || videoFramesInFlight_ >= maximumFramesInFlight ||
        videoBytesInFlight_ + size > maximumBytesInFlight) {
        noteDroppedFrame();
        return false;
    }
    ++videoFramesInFlight_;
    videoBytesInFlight_ += size;
    const auto release = [this, size] {
        --videoFramesInFlight_;
        videoBytesInFlight_ -= size;
    };
    write(
        std::move(unit),
        [this, release, size, startedAt = loop_.now()] {
            release();
            if (onVideoDelivery)
                onVideoDelivery({loop_.now() - startedAt, size, videoFramesInFlight_, videoBytesInFlight_});
            if (onVideoCapacityAvailable)
                onVideoCapacityAvailable();
        },
        release);
    return true;
}

void DesktopPreviewMediaConnection::sendFrame(Bytes frame) {
    if (isStopped_)
        return;
    if (std::exchange(isSendingFrame_, true)) {
        if (std::exchange(pendingFrame_, std::move(frame)))
            noteDroppedFrame();
        return;
    }
    write(
        std::move(frame),
        [this] {
            isSendingFrame_ = false;
            if (auto next = std::exchange(pendingFrame_, std::nullopt))
                sendFrame(std::move(*next));
        },
        [this] {
            isSendingFrame_ = false;
            pendingFrame_.reset();
        });
}

void DesktopPreviewMediaConnection::write(Bytes bytes, std::function<void()> onWritten,
                                          std::function<void()> onFailed) {
    // Once stopped, nothing waits for progress: the connection has nothing left to report.
    if (!isStopped_ && writesInFlight_++ == 0)
        awaitProgress();
    transport_->send(std::move(bytes), lifetime_.guard([this, onWritten = std::move(onWritten),
                                                        onFailed = std::move(onFailed)](const auto& failure) {
        if (isStopped_)
            return;
        if (--writesInFlight_ > 0)
            awaitProgress();
        else
            stallDeadline_.cancel();
        if (!failure)
            return onWritten();
        if (onFailed)
            onFailed();
        report(TransportState::failed(*failure));
    }));
}

void DesktopPreviewMediaConnection::awaitProgress() {
    stallDeadline_ = loop_.after(stallTimeout, [this] {
        const auto alive = lifetime_.watch();
        report(TransportState::failed("The viewer has stopped taking the stream"));
        if (!alive.expired())
            cancel();
    });
}

void DesktopPreviewMediaConnection::cancel() {
    stop();
    finishDeadline_.cancel();
    transport_->cancel();
}

void DesktopPreviewMediaConnection::finish(std::optional<DesktopPreviewFailureReason> reason) {
    if (isStopped_)
        return;
    Bytes close;
    try {
        close = DesktopPreviewMediaPacketCodec::encode(media_packet::Close{reason}, mediaProtocolVersion);
    } catch (const DesktopPreviewMediaCodecError&) {
        return cancel();
    }
    stop();
    finishDeadline_ = loop_.after(finishTimeout, [this] { cancel(); });
    transport_->send(std::move(close), lifetime_.guard([this](const auto&) { cancel(); }));
}

void DesktopPreviewMediaConnection::stop() {
    isStopped_ = true;
    stallDeadline_.cancel();
    pendingFrame_.reset();
    receiveBuffer_.clear();
}

void DesktopPreviewMediaConnection::noteDroppedFrame() const {
    if (onFrameDropped)
        onFrameDropped();
}

void DesktopPreviewMediaConnection::report(const TransportState& state) const {
    if (const auto callback = onStateChange)
        callback(state);
}

} // namespace velk
