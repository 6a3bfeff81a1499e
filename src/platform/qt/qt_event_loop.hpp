#pragma once

#include "base/event_loop.hpp"

#include <memory>

class QObject;
class QThreadPool;

namespace velk {

/// The `EventLoop` of the thread that runs the `QCoreApplication`. Destroying it waits for background work.
class QtEventLoop final : public EventLoop {
public:
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    /// Unhandled errors go to standard error unless `onUnhandled` takes them. A subclass could not take them:
    /// it would be torn down while background work still calls the loop.
    explicit QtEventLoop(ErrorHandler onUnhandled = nullptr);
    ~QtEventLoop() override;

    Date date() const override;
    Instant now() const override;

    void post(Callback callback) override;
    void runInBackground(Callback work) override;
    Timer after(Duration delay, Callback callback) override;
    Timer every(Duration interval, Callback callback) override;
    Subscription watch(int descriptor, Readiness readiness, Callback callback) override;
    void reportUnhandled(std::exception_ptr error) override;

private:
    Timer startTimer(Duration interval, bool repeats, Callback callback);

    ErrorHandler onUnhandled_;
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace velk
