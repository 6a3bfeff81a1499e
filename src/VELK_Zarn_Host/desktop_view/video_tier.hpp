#pragma once

#include "base/describe.hpp"
#include "base/time.hpp"

#include <vector>

namespace velk {

VELK_ENUM(DesktopPreviewH264Mode, legacyV2, lowLatencyV3);

/// `legacy` is the one tier of `legacyV2`; `lowLatencyV3` moves between the others. The raw values are the
/// integers 0 to 5.
enum class DesktopPreviewVideoTier { emergency, constrained, legacy, balanced, fluidConstrained, fluid };
VELK_INTEGER_CASES(DesktopPreviewVideoTier, emergency, constrained, legacy, balanced, fluidConstrained,
                   fluid);

struct VideoTierSettings {
    int framesPerSecond = 0;
    int bitsPerSecond = 0;

    Duration frameInterval() const { return Duration(1s) / framesPerSecond; }
};

VideoTierSettings settings(DesktopPreviewVideoTier tier);

/// The best tier of `lowLatencyV3` for a viewer who wants at most this frame rate.
DesktopPreviewVideoTier tierCeiling(std::int64_t framesPerSecond);

/// Steps the tier down when frames are late or lost, and back up when they have long not been.
class TierAdaptation {
public:
    /// What was measured in about a second.
    struct Window {
        /// For each viewer, the share of frames that they did not get.
        std::vector<double> skipRatios;
        std::vector<Duration> encodeDurations;
        std::vector<Duration> deliveryDurations;
    };

    /// The tier to use after this window; never above `ceiling` unless it already was.
    DesktopPreviewVideoTier evaluate(Window window, DesktopPreviewVideoTier tier,
                                     DesktopPreviewVideoTier ceiling, Instant now);
    void noteTierChange(Instant now);

private:
    int unhealthyWindows_ = 0;
    int healthyWindows_ = 0;
    Instant nextChangeAllowedAt_;
};

} // namespace velk
