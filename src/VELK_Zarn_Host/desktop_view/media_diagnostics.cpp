#include "VELK_Zarn_Host/desktop_view/media_diagnostics.hpp"

#include "base/percentile.hpp"

#include <fmt/core.h>

namespace velk {

std::string MediaDiagnostics::summary(Instant now, std::string_view codecs, DesktopPreviewH264Mode mode,
                                      DesktopPreviewVideoTier tier, bool h264Available) const {
    const double seconds = std::max(toSeconds(now - startedAt), 0.001);
    const auto milliseconds = [](const std::vector<Duration>& durations, double quantile) {
        return toMilliseconds(percentile(durations, quantile) + 500us);
    };
    return fmt::format(
        "Desktop preview media codec={} pixelFormat=420v mode={} tier={}fps actualFPS={:f} bitrate={}bps "
        "bytes={} "
        "encodeP50={}ms encodeP95={}ms deliveryP50={}ms deliveryP95={}ms captureSkips={} backpressure={} "
        "maxFramesInFlight={} maxBytesInFlight={} keyframes={} controllerKeyframeRequests={} resyncs={} "
        "latestEncodeMs={}ms hardware={} lowLatencyHardware={}",
        codecs, rawValue(mode), settings(tier).framesPerSecond,
        static_cast<double>(encodeDurations.size()) / seconds,
        static_cast<std::int64_t>(static_cast<double>(encodedBytes) * 8 / seconds), encodedBytes,
        milliseconds(encodeDurations, 0.5), milliseconds(encodeDurations, 0.95),
        milliseconds(deliveryDurations, 0.5), milliseconds(deliveryDurations, 0.95), captureSkips,
        backpressure, maximumFramesInFlight, maximumBytesInFlight, keyFrames, controllerKeyFrameRequests,
        resynchronizations, toMilliseconds(encodeDurations.back()), h264Available, h264Available);
}

} // namespace velk
