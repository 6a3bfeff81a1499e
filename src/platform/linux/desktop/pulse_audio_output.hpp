#pragma once

#include "base/background.hpp"
#include "platform/audio_output.hpp"

namespace velk {

/// The sound server's default sink. A server that restarts, or starts late, is found again.
class PulseAudioOutput final : public AudioOutput {
public:
    explicit PulseAudioOutput(EventLoop& loop);

    Task<SystemAudioState> state() override;
    Task<bool> setVolume(double volume) override;
    Task<bool> setMuted(bool muted) override;

private:
    class Server;

    SerialWorker worker_;
    /// Only the worker uses it.
    std::shared_ptr<Server> server_;
};

} // namespace velk
