#pragma once

#include "automation/automation_error.hpp"
#include "platform/audio_output.hpp"

namespace velk {

/// The default output device, with changes that throw `AutomationError`.
class SystemAudioService {
public:
    explicit SystemAudioService(AudioOutput& output) : output_(output) {}

    Task<SystemAudioState> state() const { return output_.state(); }
    Task<> setVolume(double volume) const;
    Task<> setMuted(bool muted) const;

private:
    AudioOutput& output_;
};

} // namespace velk
