#pragma once

#include "VELK_Zarn_Host/desktop_view/h264_encoder.hpp"
#include "VELK_Zarn_Host/desktop_view/media_stream.hpp"
#include "base/background.hpp"

namespace velk {

/// The one H.264 stream that all its viewers share, in one mode. It paces the samples, decides on key frames
/// and the tier, and keeps each viewer decodable. A change of mode is a new stream.
class H264Stream : Pinned {
public:
    H264Stream(EventLoop& loop, MediaStreamOwner& owner, DesktopPreviewH264Mode mode);

    DesktopPreviewH264Mode mode() const { return mode_; }
    DesktopPreviewVideoTier tier() const { return tier_; }

    void handleSample(const DesktopPreviewCapturedSample& sample);
    /// Ignored within a second of the last forced one.
    void requestKeyFrame();
    void handleCapacityAvailable(DesktopPreviewSubscriber& subscriber);
    void recordDelivery(Duration duration) { window_.deliveryDurations.push_back(duration); }

private:
    std::vector<DesktopPreviewSubscriber*> subscribers() {
        return owner_.subscribers(DesktopPreviewCodec::h264);
    }
    DesktopPreviewVideoTier ceiling();
    void changeTier(DesktopPreviewVideoTier tier);

    Task<> encodeAndDeliver(DesktopPreviewCapturedSample sample, bool forceKeyFrame, Instant timeOrigin,
                            bool restartsTime);
    /// A frame that restarts the presentation times goes to every viewer with the configuration.
    void deliver(DesktopPreviewH264Output output, Instant capturedAt, bool restartsTime);
    /// False if the viewer does not get the frame.
    bool offer(DesktopPreviewSubscriber& subscriber, const DesktopPreviewMediaPacket& accessUnit,
               bool isKeyFrame);
    void evaluateAdaptation(Instant now);

    EventLoop& loop_;
    MediaStreamOwner& owner_;
    DesktopPreviewH264Mode mode_;
    DesktopPreviewVideoTier tier_;
    std::shared_ptr<DesktopPreviewH264Encoder> encoder_;
    std::optional<DesktopPreviewVideoConfiguration> configuration_;

    std::optional<DesktopPreviewCapturedSample> lastSample_;
    /// How often the last picture has been encoded since it appeared or since the last key frame.
    int repeats_ = 0;
    int framesInEncoder_ = 0;
    bool forceNextKeyFrame_ = true;
    Instant keyFrameAllowedAt_;
    Instant keyFrameDueAt_;
    /// Presentation times count from here: the first sample encoded, or the last that restarted them.
    std::optional<Instant> timeOrigin_;

    TierAdaptation adaptation_;
    TierAdaptation::Window window_;
    Instant windowStartedAt_;

    SerialWorker worker_;
    TaskScope encoding_;
};

} // namespace velk
