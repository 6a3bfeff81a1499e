#include "VELK_Zarn_Host/desktop_view/video_tier.hpp"

#include "base/percentile.hpp"

namespace velk {
namespace {

using Tier = DesktopPreviewVideoTier;
using enum DesktopPreviewVideoTier;

struct TierRow {
    VideoTierSettings settings;
    Tier lower;
    Tier higher;
    /// Encoding must be quicker than this for a window to count towards the higher tier.
    Duration encodeBound;
};

constexpr Duration halfAFluidFrame = Duration(1s) / 60;

constexpr std::array<TierRow, integerCasesOf(Tier{}).size()> tiers{{
    {{5, 750'000}, emergency, constrained, 50ms},
    {{10, 1'250'000}, emergency, balanced, 25ms},
    {{15, 2'500'000}, legacy, legacy, Duration::max()},
    {{20, 2'250'000}, constrained, fluidConstrained, halfAFluidFrame},
    {{30, 2'750'000}, balanced, fluid, halfAFluidFrame},
    {{30, 4'000'000}, fluidConstrained, fluid, Duration::max()},
}};

constexpr int unhealthyWindowsToStepDown = 3;
constexpr int healthyWindowsToStepUp = 15;
constexpr Duration timeBetweenChanges = 10s;

const TierRow& row(Tier tier) {
    return tiers.at(static_cast<std::size_t>(tier));
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    return (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2;
}

} // namespace

VideoTierSettings settings(Tier tier) {
    return row(tier).settings;
}

Tier tierCeiling(std::int64_t framesPerSecond) {
    for (const Tier tier : {fluid, balanced, constrained}) {
        if (framesPerSecond >= settings(tier).framesPerSecond)
            return tier;
    }
    return emergency;
}

Tier TierAdaptation::evaluate(Window window, Tier tier, Tier ceiling, Instant now) {
    const TierRow& current = row(tier);
    const Duration interval = current.settings.frameInterval();
    const double skipRatio = median(std::move(window.skipRatios));
    const Duration encode = percentile(std::move(window.encodeDurations), 0.95);
    const Duration delivery = percentile(std::move(window.deliveryDurations), 0.95);

    const bool isUnhealthy = skipRatio > 0.1 || encode > 0.7 * interval || delivery > 2 * interval;
    const bool isHealthy = skipRatio < 0.02 && delivery < interval && encode < current.encodeBound;
    unhealthyWindows_ = isUnhealthy ? unhealthyWindows_ + 1 : 0;
    healthyWindows_ = isHealthy ? healthyWindows_ + 1 : 0;

    if (now < nextChangeAllowedAt_)
        return tier;
    if (unhealthyWindows_ >= unhealthyWindowsToStepDown && current.lower != tier)
        return current.lower;
    return healthyWindows_ >= healthyWindowsToStepUp && current.higher <= ceiling ? current.higher : tier;
}

void TierAdaptation::noteTierChange(Instant now) {
    unhealthyWindows_ = healthyWindows_ = 0;
    nextChangeAllowedAt_ = now + timeBetweenChanges;
}

} // namespace velk
