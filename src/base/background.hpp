#pragma once

// Blocking work, off the main thread. The work must own what it touches (capture by value, never `this`): a
// cancelled or destroyed task stops waiting at once while the work runs on, and its result is then dropped.

#include "base/bounded_queue.hpp"
#include "base/promise.hpp"

namespace velk {
namespace detail {

/// Runs `work` through `submit`, which takes it to another thread, and brings its outcome back.
template <typename Work, typename Submit>
Task<std::invoke_result_t<Work&>> runElsewhere(Work work, Submit submit) {
    using Result = std::invoke_result_t<Work&>;
    struct Job {
        std::optional<Work> work;
        Outcome<Result> outcome;
        Promise<> done;
    };

    this_task::throwIfCancelled();
    // Not const: the worker moves its share to the main thread, where the outcome must end.
    auto job = std::make_shared<Job>();
    job->work.emplace(std::move(work));
    submit([job, &loop = this_task::loop()]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                (*job->work)();
            else
                job->outcome.return_value((*job->work)());
        } catch (...) {
            job->outcome.error = std::current_exception();
        }
        job->work.reset();
        loop.post([job = std::move(job)] { job->done.resolve(); });
    });
    co_await job->done.wait();
    co_return job->outcome.take();
}

} // namespace detail

/// `auto text = co_await offMain([path] { return readFile(path); });`
template <std::invocable Work>
auto offMain(Work work) {
    return detail::runElsewhere(
        std::move(work), [](EventLoop::Callback job) { this_task::loop().runInBackground(std::move(job)); });
}

/// Runs blocking work off the main thread, one piece at a time and in order. What has been submitted still
/// runs after the worker is gone; the loop waits for it at exit. What waits is kept within `QueueBounds`:
/// each piece counts once, with the bytes that its poster says it holds, until it starts.
class SerialWorker {
public:
    SerialWorker(EventLoop& loop, QueueBounds bounds);

    /// Any thread. Throws `WorkRefusedError` when the work does not fit beside what waits.
    void post(EventLoop::Callback work, std::size_t bytes = 0) const;
    /// The same, but false instead of throwing: for a poster that cannot throw, and says so itself.
    [[nodiscard]] bool tryPost(EventLoop::Callback work, std::size_t bytes = 0) const;

    /// Like `offMain`. The work takes its place in line when the result is awaited; awaiting throws
    /// `WorkRefusedError` at once when there is no room.
    template <std::invocable Work>
    auto run(Work work) const {
        return detail::runElsewhere(
            std::move(work), [worker = *this](EventLoop::Callback job) { worker.post(std::move(job)); });
    }

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
};

} // namespace velk
