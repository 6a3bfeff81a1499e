#pragma once

#include "base/event_loop.hpp"
#include "platform/byte_transport.hpp"
#include "wire/media_packet.hpp"

namespace velk {

/// Desktop View packets over a byte transport. Video never piles up on a slow link: an access unit that finds
/// no room is discarded, and of the JPEG frames that wait only the newest is kept. A connection whose writes
/// make no progress for a while fails, and cancels itself. Main thread. Only
/// `onPacket` and `onStateChange` may destroy it, and neither is called from inside `send`.
class DesktopPreviewMediaConnection : Pinned {
public:
    /// How long writes may make no progress before the connection fails. A viewer whose app is suspended
    /// takes nothing, and its skipped frames would lower every other viewer's tier. A slow link still
    /// completes a write now and then; a roaming phone is back within a few seconds.
    static constexpr Duration stallTimeout = 10s;

    struct VideoDelivery {
        Duration elapsed;
        std::size_t byteCount;
        std::size_t framesInFlight;
        std::size_t bytesInFlight;
    };

    DesktopPreviewMediaConnection(EventLoop& loop, std::unique_ptr<ControllerByteTransport> transport)
        : loop_(loop), transport_(std::move(transport)) {}

    void start();
    /// False when the packet cannot be encoded, or is an access unit that was discarded.
    bool send(const DesktopPreviewMediaPacket& packet);
    void cancel();
    /// Sends a last packet with the reason, and cancels once that has left or has had its time: at once, when
    /// that packet cannot be encoded.
    void finish(std::optional<DesktopPreviewFailureReason> reason);

    std::string authenticatedIdentity() const { return transport_->authenticatedIdentity(); }

    /// That of the packets that it sends.
    std::uint8_t mediaProtocolVersion = DesktopPreviewMediaLimits::minimumProtocolVersion;

    // Set these before `start`.
    std::function<void(const TransportState&)> onStateChange;
    std::function<void(const DesktopPreviewMediaPacket&)> onPacket;
    std::function<void()> onFrameDropped;
    /// How long an access unit took to leave.
    std::function<void(const VideoDelivery&)> onVideoDelivery;
    /// An access unit has left, so there is room for another. Right after its `onVideoDelivery`.
    std::function<void()> onVideoCapacityAvailable;
    /// A line on a packet that could not be encoded. Called from inside `send`.
    std::function<void(const std::string&)> onDiagnostic;

private:
    void receive(ByteView bytes);
    bool sendVideo(Bytes unit);
    void sendFrame(Bytes frame);
    /// Unless the connection has stopped, `onWritten` or `onFailed` runs, the latter before the failure is
    /// reported: a failed write does not stop the connection, so what it held must be given back.
    void write(Bytes bytes, std::function<void()> onWritten, std::function<void()> onFailed = nullptr);
    /// Restarts the wait for the next write to complete.
    void awaitProgress();
    void stop();
    void noteDroppedFrame() const;
    void report(const TransportState& state) const;

    EventLoop& loop_;
    std::unique_ptr<ControllerByteTransport> transport_;
    Bytes receiveBuffer_;
    bool isSendingFrame_ = false;
    std::optional<Bytes> pendingFrame_;
    std::size_t videoFramesInFlight_ = 0;
    std::size_t videoBytesInFlight_ = 0;
    bool isStopped_ = false;
    std::size_t writesInFlight_ = 0;
    Timer stallDeadline_;
    Timer finishDeadline_;
    Lifetime lifetime_;
};

} // namespace velk
