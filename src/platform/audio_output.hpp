#pragma once

#include "base/describe.hpp"
#include "base/task.hpp"

namespace velk {

/// Without a device, everything is absent and false.
struct SystemAudioState {
    /// From 0 to 1.
    std::optional<double> volume;
    std::optional<bool> muted;
    bool canSetVolume = false;
    bool canSetMute = false;
    VELK_RECORD(SystemAudioState, volume, muted, canSetVolume, canSetMute);
};

/// The default output device. Operations take effect in the order in which they are awaited.
class AudioOutput : Pinned {
public:
    virtual ~AudioOutput() = default;

    virtual Task<SystemAudioState> state() = 0;
    virtual Task<bool> setVolume(double volume) = 0;
    virtual Task<bool> setMuted(bool muted) = 0;
};

} // namespace velk
