#include "automation/system_audio_service.hpp"

namespace velk {

Task<> SystemAudioService::setVolume(double volume) const {
    const bool isInRange = volume >= 0 && volume <= 1;
    if (!isInRange || !(co_await output_.state()).canSetVolume)
        throw AutomationError(AutomationFailure::unsupported,
                              "The default output device does not expose writable volume");
    if (!co_await output_.setVolume(volume))
        throw AutomationError(AutomationFailure::ioFailure, "The output volume could not be changed");
}

Task<> SystemAudioService::setMuted(bool muted) const {
    if (!(co_await output_.state()).canSetMute)
        throw AutomationError(AutomationFailure::unsupported,
                              "The default output device does not expose writable mute");
    if (!co_await output_.setMuted(muted))
        throw AutomationError(AutomationFailure::ioFailure, "Mute could not be changed");
}

} // namespace velk
