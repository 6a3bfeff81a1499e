#include "VELK_Zarn_Host/clients/mac/system_volume_controller.hpp"

#include "VELK_Zarn_Host/clients/mac/mac_error.hpp"

namespace velk {
namespace {

/// In whole hundredths of a percent: a sound server that holds 58 % as 0.57999 would otherwise show as 57.
std::optional<double> usable(std::optional<double> volume) {
    if (!volume || !std::isfinite(*volume))
        return std::nullopt;
    return std::clamp(std::round(*volume * 10'000) / 10'000, 0.0, 1.0);
}

} // namespace

Task<MacStateSnapshot> SystemVolumeController::snapshot() {
    const auto turn = co_await lane_.acquire();
    const SystemAudioState state = co_await output_.state();
    co_return {.volume = usable(state.volume),
               .isMuted = state.muted,
               .volumeSupported = state.canSetVolume,
               .muteSupported = state.canSetMute};
}

Task<> SystemVolumeController::adjustVolume(std::int64_t steps) {
    const auto turn = co_await lane_.acquire();
    const SystemAudioState state = co_await output_.state();
    const auto current = usable(state.volume);
    MacControlError::unless(current && state.canSetVolume, ControllerActionFailure::unsupportedOutput);
    if (steps != 0)
        MacControlError::unless(
            co_await output_.setVolume(MacVolumeMath::volume(clampedDialSteps(steps), *current)),
            ControllerActionFailure::unsupportedOutput);
}

Task<> SystemVolumeController::toggleMute() {
    const auto turn = co_await lane_.acquire();
    const SystemAudioState state = co_await output_.state();
    MacControlError::unless(state.muted && state.canSetMute && co_await output_.setMuted(!*state.muted),
                            ControllerActionFailure::unsupportedOutput);
}

} // namespace velk
