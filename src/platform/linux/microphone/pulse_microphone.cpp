#include "platform/linux/microphone/pulse_microphone.hpp"

#include "base/promise.hpp"
#include "base/text.hpp"

#include <pulse/pulseaudio.h>

#include <mutex>

namespace velk {
namespace {

constexpr Duration reconnectDelay = 2s;
constexpr Duration openTimeout = 5s;
constexpr pa_sample_spec speechFormat{PA_SAMPLE_S16NE, SpeechAudio::sampleRate, 1};
/// The server holds back at most this much, which is all that stopping can cut off: 20 ms.
constexpr std::uint32_t fragmentBytes = SpeechAudio::sampleRate / 50 * sizeof(std::int16_t);

void forget(pa_operation* operation) {
    if (operation)
        pa_operation_unref(operation);
}

} // namespace

/// libpulse calls back on a thread of its own, with this object locked.
class PulseMicrophone::Connection : velk::Pinned {
public:
    explicit Connection(std::function<void(Inputs)> report) : report_(std::move(report)) {
        pa_context_set_state_callback(
            context_, [](pa_context*, void* self) { of(self).stateChanged(); }, this);
        pa_context_set_subscribe_callback(
            context_, [](auto*, auto, auto, void* self) { of(self).listInputs(); }, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(thread_) < 0)
            report_(std::nullopt);
    }

    ~Connection() {
        pa_threaded_mainloop_stop(thread_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(thread_);
    }

    void lock() { pa_threaded_mainloop_lock(thread_); }
    void unlock() { pa_threaded_mainloop_unlock(thread_); }
    pa_context* context() const { return context_; }

private:
    static Connection& of(void* self) { return *static_cast<Connection*>(self); }

    void stateChanged() {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            const auto sourcesAndDefaults =
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
            forget(pa_context_subscribe(context_, sourcesAndDefaults, nullptr, nullptr));
            listInputs();
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            report_(std::nullopt);
        }
    }

    /// The server answers in the order of asking.
    void listInputs() {
        const auto noteDefault = [](pa_context*, const pa_server_info* server, void* self) {
            of(self).defaultSource_ =
                server && server->default_source_name ? server->default_source_name : "";
        };
        forget(pa_context_get_server_info(context_, noteDefault, this));
        forget(pa_context_get_source_info_list(
            context_, [](auto*, auto* source, int, void* self) { of(self).add(source); }, this));
    }

    void add(const pa_source_info* source) {
        if (!source)
            return report_(std::exchange(listed_, {}));
        // What the speakers play is no microphone, unless the user has made it theirs.
        const bool isDefault = source->name == defaultSource_;
        if (isDefault || source->monitor_of_sink == PA_INVALID_INDEX)
            listed_.push_back({text::sanitized(source->name),
                               text::sanitized(source->description ? source->description : source->name),
                               isDefault});
    }

    std::function<void(Inputs)> report_;
    std::string defaultSource_;
    std::vector<AudioInput> listed_;
    pa_threaded_mainloop* thread_ = pa_threaded_mainloop_new();
    pa_context* context_ = pa_context_new(pa_threaded_mainloop_get_api(thread_), "VELK Zarn Host");
};

class PulseMicrophone::Recording final : public MicrophoneRecording {
public:
    Recording(EventLoop& loop, std::shared_ptr<Connection> connection)
        : loop_(loop), connection_(std::move(connection)) {}

    ~Recording() override {
        const std::scoped_lock lock(*connection_);
        if (!stream_)
            return;
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    Task<> open(const std::optional<std::string>& inputID) {
        constexpr pa_buffer_attr buffering{.maxlength = ~0U, .fragsize = fragmentBytes};
        const std::scoped_lock lock(*connection_);
        stream_ = pa_stream_new(connection_->context(), "Dictation", &speechFormat, nullptr);
        if (!stream_ || pa_stream_connect_record(stream_, inputID ? inputID->c_str() : nullptr, &buffering,
                                                 PA_STREAM_ADJUST_LATENCY) < 0)
            throw lastError();
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<Recording*>(self)->stateChanged(); }, this);
        pa_stream_set_read_callback(
            stream_, [](pa_stream*, std::size_t, void* self) { static_cast<Recording*>(self)->read(); },
            this);
        return opened_.wait();
    }

    SpeechAudio takeAudio() override {
        const std::scoped_lock lock(*connection_);
        return std::exchange(audio_, {});
    }

private:
    Error lastError() const { return Error(pa_strerror(pa_context_errno(connection_->context()))); }

    void stateChanged() {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY)
            loop_.post([opened = opened_] { opened.resolve(); });
        else if (!PA_STREAM_IS_GOOD(state))
            loop_.post([opened = opened_, error = lastError()] { opened.reject(error); });
    }

    void read() {
        const void* data = nullptr;
        for (std::size_t size = 0; pa_stream_peek(stream_, &data, &size) == 0 && size > 0;
             pa_stream_drop(stream_)) {
            const std::span samples(static_cast<const std::int16_t*>(data),
                                    data ? size / sizeof(std::int16_t) : 0);
            if (audio_.samples.size() + samples.size() <= SpeechAudio::maximumSamples)
                audio_.samples.insert(audio_.samples.end(), samples.begin(), samples.end());
        }
    }

    EventLoop& loop_;
    std::shared_ptr<Connection> connection_;
    pa_stream* stream_ = nullptr;
    Promise<> opened_;
    SpeechAudio audio_;
};

PulseMicrophone::PulseMicrophone(EventLoop& loop) : loop_(loop) {
    connect();
}

PulseMicrophone::~PulseMicrophone() = default;

void PulseMicrophone::connect() {
    connection_ = std::make_shared<Connection>([this](Inputs inputs) {
        loop_.post(lifetime_.guard([this, inputs = std::move(inputs)] { update(inputs); }));
    });
}

void PulseMicrophone::update(Inputs inputs) {
    if (!inputs)
        reconnect_ = loop_.after(reconnectDelay, [this] { connect(); });
    if (inputs == inputs_)
        return;
    inputs_ = std::move(inputs);
    onChange_.emit();
}

Task<std::unique_ptr<MicrophoneRecording>> PulseMicrophone::record(std::optional<std::string> inputID) {
    auto recording = std::make_unique<Recording>(loop_, connection_);
    co_await withTimeout(openTimeout, recording->open(inputID), Error("The sound server did not answer"));
    co_return std::move(recording);
}

} // namespace velk
