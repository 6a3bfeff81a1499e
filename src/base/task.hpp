#pragma once

// The one asynchronous idiom. A `Task<T>` is a coroutine that runs on the main thread once it is awaited or
// spawned into a `TaskScope`.
//
// - Cancelling is cooperative: the task goes on, and what it awaits throws `CancellationError`.
// - Destroying the scope is not: its tasks are unwound where they are suspended. Destructors run, nothing
// else
//   does. Declare a scope after the members that its tasks use.
// - A task starts later than the call that made it, so it takes its arguments by value unless the caller
// awaits
//   it in the same expression. Pass a capturing coroutine lambda to `spawn` uncalled.

#include "base/error.hpp"
#include "base/event_loop.hpp"

#include <coroutine>
#include <list>
#include <optional>
#include <stop_token>

namespace velk {

template <typename T = void>
class Task;

namespace detail {

class TaskState;

/// A value or an exception, once it is known.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    template <typename Value = T>
    void return_value(Value&& result) {
        value.emplace(std::forward<Value>(result));
    }
    T take() {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Outcome<void> {
    std::exception_ptr error;

    void return_void() {}
    void take() const {
        if (error)
            std::rethrow_exception(error);
    }
};

} // namespace detail

template <typename T>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::Outcome<T> {
        struct ResumeCaller : std::suspend_always {
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> finished) noexcept {
                return finished.promise().caller;
            }
        };

        std::coroutine_handle<> caller = std::noop_coroutine();

        // Keeps the promise from being an aggregate, which the coroutine's arguments would initialise.
        promise_type() {}
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        ResumeCaller final_suspend() noexcept { return {}; }
        void unhandled_exception() { this->error = std::current_exception(); }
    };

    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, nullptr)) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (frame_)
            frame_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        frame_.promise().caller = caller;
        return frame_;
    }
    T await_resume() { return frame_.promise().take(); }

private:
    friend class detail::TaskState;
    explicit Task(std::coroutine_handle<promise_type> frame) : frame_(frame) {}

    std::coroutine_handle<promise_type> frame_;
};

/// Makes a task out of a coroutine lambda and keeps the lambda's captures alive with it.
template <std::invocable Function>
std::invoke_result_t<Function&> makeTask(Function function) {
    co_return co_await function();
}

/// Refers to a spawned task without owning it. An empty handle behaves like one of a finished task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::weak_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    bool isRunning() const;
    void cancel() const;
    /// Waits until the task has ended in any way, even if the waiter is cancelled meanwhile.
    Task<> join() const;
    /// Lets the task return from `this_task::park`, on a later turn of the loop.
    void wake() const;

private:
    std::weak_ptr<detail::TaskState> state_;
};

class TaskScope : Pinned {
public:
    explicit TaskScope(EventLoop& loop) : loop_(loop) {}
    ~TaskScope();

    /// Starts the task on a later turn of the loop, in the order of spawning, even if it is cancelled before.
    /// It inherits the caller's trace context but not its cancellation.
    TaskHandle spawn(Task<> task);
    template <std::invocable Function>
    TaskHandle spawn(Function function) {
        return spawn(makeTask(std::move(function)));
    }

    void cancelAll();
    bool isEmpty() const { return tasks_.empty(); }
    /// The tasks that have not ended.
    std::size_t size() const { return tasks_.size(); }

private:
    friend class detail::TaskState;

    EventLoop& loop_;
    std::list<std::shared_ptr<detail::TaskState>> tasks_;
};

/// A task scope that holds at most so many tasks at once: for tasks that a peer or a child causes.
class BoundedTaskScope : Pinned {
public:
    BoundedTaskScope(EventLoop& loop, std::size_t maximumTasks) : scope_(loop), maximumTasks_(maximumTasks) {}

    /// As `TaskScope::spawn`. Throws `WorkRefusedError`, and the task never runs, while the scope is full:
    /// the caller answers for it.
    TaskHandle spawn(Task<> task) {
        if (scope_.size() >= maximumTasks_)
            throw WorkRefusedError();
        return scope_.spawn(std::move(task));
    }
    template <std::invocable Function>
    TaskHandle spawn(Function function) {
        return spawn(makeTask(std::move(function)));
    }

    void cancelAll() { scope_.cancelAll(); }
    bool isEmpty() const { return scope_.isEmpty(); }
    std::size_t size() const { return scope_.size(); }

private:
    TaskScope scope_;
    std::size_t maximumTasks_;
};

/// The task that is running now. Plain functions that it calls may use these too.
namespace this_task {

EventLoop& loop();
TaskHandle handle();

/// False outside a task, and in a shielded one.
bool isCancelled();
void throwIfCancelled();
/// Whether the task was cancelled, shielded or not: its owner has let it go and wants nothing more from it,
/// so it must not report what it finishes. False outside a task.
bool isAbandoned();
/// For work that the task hands to another thread.
std::stop_token stopToken();

/// While one exists in a task, that task does not notice that it is cancelled: for clean-up that has to wait.
class [[nodiscard]] CancellationShield : Pinned {
public:
    CancellationShield();
    ~CancellationShield();

private:
    detail::TaskState& task_;
};

/// What every other wait is made of: suspends until `TaskHandle::wake` or cancellation, and may also return
/// for no reason. Await it in a loop that tests a condition.
struct park : std::suspend_always {
    void await_suspend(std::coroutine_handle<> frame) const;
};

/// A value that follows a task across suspensions and into the tasks it spawns. It carries the trace context.
std::shared_ptr<const void>& ambient();

} // namespace this_task

/// Throws `CancellationError` as soon as the task is cancelled.
Task<> sleepFor(Duration delay);
/// Ends early instead of throwing; true if the whole delay passed.
Task<bool> sleepUnlessCancelled(Duration delay);
/// Lets everything that is already posted run first.
Task<> yield();
/// Waits until the descriptor is ready, hung up or failed. Throws `CancellationError`.
Task<> waitUntilReady(int descriptor, EventLoop::Readiness readiness);

/// The tasks that wait for some condition of an object.
class WaitList {
public:
    /// Throws `CancellationError` instead of suspending, or on resuming, in a task that is cancelled and not
    /// shielded: a stopped task never acts on what arrived in the turn it was stopped.
    struct Wait : this_task::park {
        bool await_ready() const { return this_task::isCancelled(); }
        void await_resume() const { this_task::throwIfCancelled(); }
    };

    /// Adds the running task. Await the result in a loop that tests the condition.
    Wait wait() {
        if (!this_task::isCancelled())
            waiters_.push_back(this_task::handle());
        return {};
    }
    /// The same, but it returns when the task is cancelled: for a wait that has to see its condition through.
    this_task::park waitThroughCancellation() {
        waiters_.push_back(this_task::handle());
        return {};
    }

    void wakeAll() {
        for (const TaskHandle& waiter : std::exchange(waiters_, {}))
            waiter.wake();
    }

private:
    std::vector<TaskHandle> waiters_;
};

} // namespace velk
