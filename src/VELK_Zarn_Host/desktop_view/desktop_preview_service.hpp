#pragma once

#include "VELK_Zarn_Host/desktop_view/h264_stream.hpp"
#include "VELK_Zarn_Host/desktop_view/jpeg_stream.hpp"
#include "connectivity/waiting_room.hpp"
#include "platform/system_log.hpp"

namespace velk {

/// Desktop View. It admits the media connections that present a grant, and captures the screen for exactly as
/// long as one of them is watching.
class DesktopPreviewHostService final : MediaStreamOwner, Pinned {
public:
    static constexpr std::size_t maximumSubscribers = 10;
    /// Connections that have not presented a grant yet, most of them still in their handshake: anyone on the
    /// network can open them, so one still in its handshake goes to make room for a new one, before one that
    /// has proved a paired key.
    static constexpr std::size_t maximumUnadmitted = 32;

    /// Why the screen may not be shown now, if it may not. Asked for every sample.
    using FailureReason = std::function<std::optional<DesktopPreviewFailureReason>()>;

    DesktopPreviewHostService(EventLoop& loop, SystemLog& log, DesktopPreviewCaptureProviding& capture,
                              FailureReason sessionFailureReason);

    /// Absent when the controller can take none of the codecs.
    std::optional<DesktopPreviewSessionGrant> grantSession(const std::string& controllerID,
                                                           ControllerConnectionPath path,
                                                           std::int64_t featureVersion,
                                                           const DesktopPreviewSessionRequest& request);
    /// Its first packet must present a grant that the same controller got over the same route.
    void adoptMediaConnection(std::unique_ptr<ControllerByteTransport> transport,
                              ControllerConnectionPath route);
    void disconnectController(const std::string& controllerID);

private:
    using Connection = DesktopPreviewMediaConnection;
    using Reason = DesktopPreviewFailureReason;

    std::vector<DesktopPreviewSubscriber*> subscribers(DesktopPreviewCodec codec) override;
    MediaDiagnostics& diagnostics() override { return diagnostics_; }
    void streamDidDeliver(Instant capturedAt) override;
    void streamDidFail(DesktopPreviewCodec codec, const std::string& message) override;

    DesktopPreviewSubscriber* subscriberOf(Connection& connection) {
        return findBy(subscribers_, &DesktopPreviewSubscriber::connection, &connection);
    }
    void handleMediaPacket(const DesktopPreviewMediaPacket& packet, Connection& connection,
                           ControllerConnectionPath route);
    void admit(const media_packet::Hello& hello, Connection& connection, ControllerConnectionPath route);
    void recordVideoDelivery(Connection& connection, const Connection::VideoDelivery& delivery);
    /// A subscriber whose access unit was refused waits for a key frame from now on.
    void handleVideoCapacityAvailable(Connection& connection);
    /// Without a reason the connection is destroyed; with one, it lingers until it has told its viewer.
    void removeSubscriber(Connection& connection, std::optional<Reason> reason);
    void dismiss(Connection& connection, std::optional<Reason> reason);
    void failSession(Reason reason, const std::optional<std::string>& message);
    void broadcast(const media_packet::Status& status);

    void startCaptureIfNeeded();
    Task<> startCapture();
    void stopCapture();
    void handleCapturedSample(const DesktopPreviewCapturedSample& sample);
    int desiredCaptureFramesPerSecond() const;
    void updateH264Mode();
    void setH264Mode(std::optional<DesktopPreviewH264Mode> mode);
    void log(std::string_view line, SystemLog::Level level = SystemLog::Level::notice);

    EventLoop& loop_;
    SystemLog& log_;
    DesktopPreviewCaptureProviding& captureSource_;
    FailureReason sessionFailureReason_;
    DesktopPreviewGrantStore grants_;
    std::map<Connection*, std::unique_ptr<Connection>> connections_;
    std::map<Connection*, std::unique_ptr<Connection>> closing_;
    WaitingRoom unadmitted_;
    DesktopPreviewSubscribers subscribers_;
    MediaDiagnostics diagnostics_;

    std::uint64_t frameSequence_ = 0;
    std::uint64_t admissions_ = 0;
    std::optional<JPEGStream> jpeg_;
    std::optional<H264Stream> h264_;
    Timer h264ModeUpgrade_;
    std::unique_ptr<ScreenCaptureStream> capture_;
    /// From the start of a capture to its end. Ending it abandons a start that is under way.
    std::optional<TaskScope> capturing_;
};

} // namespace velk
