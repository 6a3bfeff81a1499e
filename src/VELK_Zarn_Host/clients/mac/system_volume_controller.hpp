#pragma once

#include "base/lanes.hpp"
#include "domain/mac/mac_state.hpp"
#include "platform/audio_output.hpp"

namespace velk {

/// Each change reads the output and then writes it, so they go one at a time. Throws `MacControlError`.
class SystemVolumeController {
public:
    SystemVolumeController(EventLoop& loop, AudioOutput& output)
        : output_(output), lane_(loop, {.count = 256, .bytes = 0}) {}

    /// The fields about sound, as they are after every change asked for so far.
    Task<MacStateSnapshot> snapshot();
    Task<> adjustVolume(std::int64_t steps);
    Task<> toggleMute();

private:
    AudioOutput& output_;
    SerialLane lane_;
};

} // namespace velk
