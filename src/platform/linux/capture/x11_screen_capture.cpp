#include "platform/linux/capture/x11_screen_capture.hpp"

#include "base/background.hpp"
#include "platform/linux/capture/screen_grabber.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velk {
namespace {

/// Samples that the main thread has not taken yet. Beyond these the capture pauses instead of piling them up.
constexpr int queueDepth = 3;

Duration intervalFor(int framesPerSecond) {
    return Duration(1s) / std::clamp(framesPerSecond, 1, 30);
}

/// What the stream and its thread share.
class Metronome {
public:
    explicit Metronome(Duration interval) : interval_(interval) {}

    std::atomic<int> queuedSamples = 0;

    /// Absent stops it.
    void setInterval(std::optional<Duration> interval) {
        const std::scoped_lock lock(mutex_);
        interval_ = interval;
        changed_.notify_one();
    }

    /// False once stopped. Beats keep to their grid, but missed ones are not made up for.
    bool waitForBeat() {
        std::unique_lock lock(mutex_);
        while (interval_) {
            const Instant due = lastBeat_ + *interval_;
            if (const Instant now = std::chrono::steady_clock::now(); now >= due) {
                lastBeat_ = now - due < *interval_ ? due : now;
                return true;
            }
            changed_.wait_until(lock, due);
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Duration> interval_;
    Instant lastBeat_;
};

class X11CaptureStream final : public ScreenCaptureStream {
public:
    X11CaptureStream(EventLoop& loop, std::shared_ptr<ScreenGrabber> grabber, int framesPerSecond,
                     DesktopPreviewCaptureProviding::Sink sink)
        : metronome_(std::make_shared<Metronome>(intervalFor(framesPerSecond))) {
        loop.runInBackground([&loop, grabber = std::move(grabber), metronome = metronome_,
                              onSample = lifetime_.guard(std::move(sink.onSample)),
                              onFailure = lifetime_.guard(std::move(sink.onFailure))] {
            try {
                while (metronome->waitForBeat()) {
                    if (metronome->queuedSamples >= queueDepth)
                        continue;
                    DesktopPreviewCapturedSample sample{loop.date(), loop.now(), grabber->grab()};
                    ++metronome->queuedSamples;
                    loop.post([metronome, onSample = onSample, sample = std::move(sample)]() mutable {
                        --metronome->queuedSamples;
                        onSample(sample);
                    });
                }
            } catch (const Error& error) {
                loop.post([onFailure = onFailure, message = std::string(error.what())]() mutable {
                    onFailure(message);
                });
            }
        });
    }

    ~X11CaptureStream() override { metronome_->setInterval(std::nullopt); }

    void updateFramesPerSecond(int framesPerSecond) override {
        metronome_->setInterval(intervalFor(framesPerSecond));
    }

private:
    std::shared_ptr<Metronome> metronome_;
    Lifetime lifetime_;
};

} // namespace

Task<std::unique_ptr<ScreenCaptureStream>> X11ScreenCapture::start(int longEdge, int framesPerSecond,
                                                                   Sink sink) {
    auto grabber = co_await offMain([longEdge] { return std::make_shared<ScreenGrabber>(longEdge); });
    co_return std::make_unique<X11CaptureStream>(this_task::loop(), std::move(grabber), framesPerSecond,
                                                 std::move(sink));
}

} // namespace velk
