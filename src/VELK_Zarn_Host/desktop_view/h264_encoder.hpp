#pragma once

#include "VELK_Zarn_Host/desktop_view/video_tier.hpp"
#include "domain/link/desktop_preview.hpp"
#include "platform/screen_capture.hpp"

struct AVCodecContext;

namespace velk {

struct DesktopPreviewH264Output {
    /// Present when the parameter sets changed with this frame.
    std::optional<DesktopPreviewVideoConfiguration> configuration;
    DesktopPreviewEncodedFrame frame;
    Duration encodeDuration{};
};

/// One H.264 stream of one picture size and mode, without delay or reordering: each picture in gives one
/// access unit out. Blocks; one thread at a time. Throws `Error`.
class DesktopPreviewH264Encoder : Pinned {
public:
    /// A capture no smaller than this on its long side: one macroblock. The capture keeps the short side
    /// wide enough by itself.
    static constexpr int smallestLongEdge = 16;

    static bool probeAvailability();

    DesktopPreviewH264Encoder(DesktopPreviewH264Mode mode, const Clock& clock);
    ~DesktopPreviewH264Encoder();

    /// The first sample fixes the picture size, rounded down to even sides. Presentation times count from
    /// `timeOrigin`.
    DesktopPreviewH264Output encode(const DesktopPreviewCapturedSample& sample, DesktopPreviewVideoTier tier,
                                    bool forceKeyFrame, Instant timeOrigin);

private:
    void open(Picture::Size size, DesktopPreviewVideoTier tier);
    void applyRate(DesktopPreviewVideoTier tier);
    DesktopPreviewH264Output makeOutput(ByteView annexB);

    DesktopPreviewH264Mode mode_;
    const Clock& clock_;
    AVCodecContext* codec_ = nullptr;
    std::uint64_t sequence_ = 0;
    DesktopPreviewVideoConfiguration configuration_;
};

} // namespace velk
