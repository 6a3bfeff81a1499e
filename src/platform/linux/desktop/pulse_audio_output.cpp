#include "platform/linux/desktop/pulse_audio_output.hpp"

#include <pulse/pulseaudio.h>

namespace velk {
namespace {

constexpr auto defaultSink = "@DEFAULT_SINK@";
constexpr Duration serverTimeout = 5s;
constexpr Duration reconnectInterval = 5s;

struct Sink {
    pa_cvolume volume;
    bool muted;
};

/// A connection to the server. Every call blocks.
class Session : Pinned {
public:
    Session() {
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        runWhile([&] { return !isReady(); });
    }
    ~Session() {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_mainloop_free(loop_);
    }

    bool isReady() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

    std::optional<Sink> sink() {
        const auto note = [](pa_context*, const pa_sink_info* info, int, void* result) {
            if (info)
                *static_cast<std::optional<Sink>*>(result) = Sink{info->volume, info->mute != 0};
        };
        std::optional<Sink> found;
        finish(pa_context_get_sink_info_by_name(context_, defaultSink, note, &found));
        return found;
    }

    bool setVolume(const pa_cvolume& volume) {
        bool succeeded = false;
        finish(pa_context_set_sink_volume_by_name(context_, defaultSink, &volume, noteSuccess, &succeeded));
        return succeeded;
    }

    bool setMuted(bool muted) {
        bool succeeded = false;
        finish(pa_context_set_sink_mute_by_name(context_, defaultSink, muted, noteSuccess, &succeeded));
        return succeeded;
    }

private:
    static void noteSuccess(pa_context*, int success, void* result) {
        *static_cast<bool*>(result) = success != 0;
    }

    void runWhile(const auto& isUnfinished) {
        const Instant deadline = std::chrono::steady_clock::now() + serverTimeout;
        while (isUnfinished() && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            const auto left =
                std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0us || pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
                return;
        }
    }

    void finish(pa_operation* operation) {
        if (!operation)
            return;
        const auto isRunning = [&] { return pa_operation_get_state(operation) == PA_OPERATION_RUNNING; };
        runWhile(isRunning);
        if (isRunning()) {
            pa_operation_cancel(operation);
            pa_context_disconnect(context_);
        }
        pa_operation_unref(operation);
    }

    pa_mainloop* loop_ = pa_mainloop_new();
    pa_context* context_ = pa_context_new(pa_mainloop_get_api(loop_), "VELK Zarn Host");
};

} // namespace

/// Keeps one connection, since the state is read twice a second for as long as the host runs.
class PulseAudioOutput::Server {
public:
    /// The answer is empty when no server can be reached.
    template <std::invocable<Session&> Request>
    std::invoke_result_t<Request, Session&> ask(Request request) {
        // Only using a connection shows that it has been lost.
        if (session_ && session_->isReady()) {
            if (auto answer = request(*session_); session_->isReady())
                return answer;
        }
        if (!reconnect())
            return {};
        return request(*session_);
    }

private:
    bool reconnect() {
        if (std::chrono::steady_clock::now() < nextAttempt_)
            return false;
        if (session_.emplace().isReady())
            return true;
        session_.reset();
        nextAttempt_ = std::chrono::steady_clock::now() + reconnectInterval;
        return false;
    }

    std::optional<Session> session_;
    Instant nextAttempt_;
};

PulseAudioOutput::PulseAudioOutput(EventLoop& loop)
    : worker_(loop, {.count = 64, .bytes = 0}), server_(std::make_shared<Server>()) {}

Task<SystemAudioState> PulseAudioOutput::state() {
    return worker_.run([server = server_] {
        const auto sink = server->ask([](Session& session) { return session.sink(); });
        if (!sink)
            return SystemAudioState{};
        // A sink can be amplified beyond its full volume.
        const double volume = std::min(1.0, pa_cvolume_max(&sink->volume) / double{PA_VOLUME_NORM});
        return SystemAudioState{
            .volume = volume, .muted = sink->muted, .canSetVolume = true, .canSetMute = true};
    });
}

Task<bool> PulseAudioOutput::setVolume(double volume) {
    // Rounded up, so that 0.3 is not read back as 29 per cent.
    const auto level = saturatingCast<pa_volume_t>(std::ceil(std::clamp(volume, 0.0, 1.0) * PA_VOLUME_NORM));
    return worker_.run([server = server_, level] {
        return server->ask([level](Session& session) {
            auto sink = session.sink();
            // Scaling keeps the balance between the channels.
            return sink && pa_cvolume_scale(&sink->volume, level) && session.setVolume(sink->volume);
        });
    });
}

Task<bool> PulseAudioOutput::setMuted(bool muted) {
    return worker_.run([server = server_, muted] {
        return server->ask([muted](Session& session) { return session.setMuted(muted); });
    });
}

} // namespace velk
