#pragma once

#include "base/promise.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

namespace velk::test {

/// An event loop that a test drives. An exception that nothing catches fails the test.
class TestLoop : public EventLoop {
public:
    using Condition = std::function<bool()>;

    /// Runs the loop until the condition holds; false if `limit` passes first on this loop's clock.
    [[nodiscard]] virtual bool runUntil(const Condition& condition, Duration limit = 30s) = 0;

    /// Runs a task to its end and gives its result or throws its error.
    template <typename T>
    T run(Task<T> task, Duration limit = 120s) {
        detail::Outcome<T> outcome;
        TaskScope scope(*this);
        const TaskHandle handle = scope.spawn(capture(std::move(task), outcome));
        if (!runUntil([&] { return !handle.isRunning(); }, limit))
            throw std::logic_error("The task did not finish");
        return outcome.take();
    }
    template <std::invocable Function>
    auto run(Function function) {
        return run(makeTask(std::move(function)));
    }

    void reportUnhandled(std::exception_ptr error) override;

private:
    template <typename T>
    static Task<> capture(Task<T> task, detail::Outcome<T>& outcome) {
        try {
            if constexpr (std::is_void_v<T>)
                co_await task;
            else
                outcome.return_value(co_await task);
        } catch (...) {
            outcome.error = std::current_exception();
        }
    }
};

/// Time passes only when the test says so, or when `runUntil` has nothing left to run and jumps to the next
/// timer. Background work runs on the test's thread, as one more posted callback.
class ManualLoop final : public TestLoop {
public:
    ~ManualLoop() override;

    /// Runs all that is due now.
    void drain();
    /// Runs all that falls due, each at its own time.
    void advance(Duration interval);
    bool runUntil(const Condition& condition, Duration limit = 30s) override;
    /// For a real child process or socket: waits in real time while this clock stands still.
    [[nodiscard]] bool waitUntil(const Condition& condition, Duration realLimit = 30s);

    /// Steps the wall clock only.
    void setDate(Date date);
    std::size_t pendingTimers() const { return timers_.size(); }

    Date date() const override;
    Instant now() const override { return now_; }
    void post(Callback callback) override;
    void runInBackground(Callback work) override { post(std::move(work)); }
    Timer after(Duration delay, Callback callback) override;
    Timer every(Duration interval, Callback callback) override;
    Subscription watch(int descriptor, Readiness readiness, Callback callback) override;

private:
    struct Alarm {
        Instant due;
        std::optional<Duration> interval;
        Callback callback;
    };
    struct Watch {
        int descriptor;
        Readiness readiness;
        Callback callback;
    };

    template <typename Entry>
    Subscription add(std::map<std::uint64_t, std::shared_ptr<Entry>>& entries, Entry entry);
    bool runPosted();
    bool runWatch();
    bool runTimer(Instant latest);

    std::atomic<Instant> now_ = Instant(1000s);
    /// The wall clock starts at 1,700,000,000 s.
    std::atomic<Date> dateAtOrigin_ = Date{1'700'000'000 - 1000};
    std::mutex mutex_;
    std::deque<Callback> posted_;
    std::uint64_t nextID_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Alarm>> timers_;
    std::map<std::uint64_t, std::shared_ptr<Watch>> watches_;
};

/// Passes everything on to a manual loop but the background work, which a test holds or measures.
class ManualLoopWithBackground : public EventLoop {
public:
    explicit ManualLoopWithBackground(ManualLoop& loop) : loop_(loop) {}

    Date date() const override { return loop_.date(); }
    Instant now() const override { return loop_.now(); }
    void post(Callback callback) override { loop_.post(std::move(callback)); }
    Timer after(Duration delay, Callback callback) override {
        return loop_.after(delay, std::move(callback));
    }
    Timer every(Duration interval, Callback callback) override {
        return loop_.every(interval, std::move(callback));
    }
    Subscription watch(int descriptor, Readiness readiness, Callback callback) override {
        return loop_.watch(descriptor, readiness, std::move(callback));
    }
    void reportUnhandled(std::exception_ptr error) override { loop_.reportUnhandled(std::move(error)); }

protected:
    ManualLoop& loop_;
};

/// The program's own loop, with real time and threads. It makes a `QCoreApplication` unless one exists.
class RealLoop final : public TestLoop {
public:
    RealLoop();
    ~RealLoop() override;

    bool runUntil(const Condition& condition, Duration limit = 30s) override;
    /// Only for showing that something does not happen.
    void runFor(Duration interval);

    Date date() const override { return loop_->date(); }
    Instant now() const override { return loop_->now(); }
    void post(Callback callback) override { loop_->post(std::move(callback)); }
    void runInBackground(Callback work) override { loop_->runInBackground(std::move(work)); }
    Timer after(Duration delay, Callback callback) override {
        return loop_->after(delay, std::move(callback));
    }
    Timer every(Duration interval, Callback callback) override {
        return loop_->every(interval, std::move(callback));
    }
    Subscription watch(int descriptor, Readiness readiness, Callback callback) override {
        return loop_->watch(descriptor, readiness, std::move(callback));
    }

private:
    std::shared_ptr<void> application_;
    std::unique_ptr<EventLoop> loop_;
};

} // namespace velk::test
