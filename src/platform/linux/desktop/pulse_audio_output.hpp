#pragma once

#include "base/background.hpp"
#include "platform/audio_output.hpp"

namespace velk {

/// The sound server's default sink. Each operation connects anew, so a restarted server is no special case.
class PulseAudioOutput final : public AudioOutput {
public:
    explicit PulseAudioOutput(EventLoop& loop) : worker_(loop) {}

    Task<SystemAudioState> state() override;
    Task<bool> setVolume(double volume) override;
    Task<bool> setMuted(bool muted) override;

private:
    SerialWorker worker_;
};

} // namespace velk
