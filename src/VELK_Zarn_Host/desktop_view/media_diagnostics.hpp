#pragma once

#include "VELK_Zarn_Host/desktop_view/video_tier.hpp"

namespace velk {

/// What the streams did in one period, for the line that sums it up in the system log.
struct MediaDiagnostics {
    static constexpr Duration period = 10s;

    Instant startedAt;
    std::size_t encodedBytes = 0;
    std::vector<Duration> encodeDurations;
    std::vector<Duration> deliveryDurations;
    int keyFrames = 0;
    int controllerKeyFrameRequests = 0;
    int resynchronizations = 0;
    int captureSkips = 0;
    int backpressure = 0;
    std::size_t maximumFramesInFlight = 0;
    std::size_t maximumBytesInFlight = 0;

    void noteEncodedFrame(std::size_t bytes, Duration encodeDuration) {
        encodedBytes += bytes;
        encodeDurations.push_back(encodeDuration);
    }

    /// There has been at least one frame.
    std::string summary(Instant now, std::string_view codecs, DesktopPreviewH264Mode mode,
                        DesktopPreviewVideoTier tier, bool h264Available) const;
};

} // namespace velk
