#pragma once

#include "base/task.hpp"

namespace velk {

/// A result that a callback supplies and a task awaits. Copies share it, and the first outcome stands. A
/// copyable result can be awaited any number of times, any other once. Main thread.
template <typename T = void>
class Promise {
public:
    template <typename... Value>
    void resolve(Value&&... value) const {
        if (!settle())
            return;
        if constexpr (!std::is_void_v<T>)
            state_->outcome.value.emplace(std::forward<Value>(value)...);
    }

    void reject(std::exception_ptr error) const {
        if (settle())
            state_->outcome.error = std::move(error);
    }
    template <std::derived_from<std::exception> Failure>
    void reject(Failure error) const {
        reject(std::make_exception_ptr(std::move(error)));
    }

    bool isSettled() const { return state_->isSettled; }

    /// Throws what it was rejected with, or `CancellationError` if the waiter is cancelled first or in the
    /// turn it settles.
    Task<T> wait() const { return waitFor(state_); }

    /// Runs `task` and settles with its outcome.
    Task<> settleWith(Task<T> task) const { return forward(*this, std::move(task)); }

private:
    struct State {
        detail::Outcome<T> outcome;
        bool isSettled = false;
        WaitList waiters;
    };

    bool settle() const {
        state_->waiters.wakeAll();
        return !std::exchange(state_->isSettled, true);
    }

    static Task<T> waitFor(std::shared_ptr<State> state) {
        while (!state->isSettled)
            co_await state->waiters.wait();
        if constexpr (std::is_copy_constructible_v<T>)
            co_return detail::Outcome<T>(state->outcome).take();
        else
            co_return state->outcome.take();
    }

    static Task<> forward(Promise promise, Task<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                promise.resolve();
            } else {
                promise.resolve(co_await task);
            }
        } catch (...) {
            promise.reject(std::current_exception());
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

/// Awaits `task`, but once `limit` has passed cancels it and throws `timeoutError` in place of its
/// cancellation.
template <typename T, std::derived_from<std::exception> Failure>
Task<T> withTimeout(Duration limit, Task<T> task, Failure timeoutError) {
    const Promise<T> result;
    TaskScope scope(this_task::loop());
    const TaskHandle child = scope.spawn(result.settleWith(std::move(task)));
    const std::stop_callback passOnCancellation(this_task::stopToken(), [&] { child.cancel(); });
    bool timedOut = false;
    const Timer deadline = this_task::loop().after(limit, [&] {
        timedOut = true;
        child.cancel();
    });

    co_await child.join();
    // The join waits through cancellation, so the task may have been stopped after the value arrived.
    this_task::throwIfCancelled();
    try {
        co_return co_await result.wait();
    } catch (const CancellationError&) {
        if (timedOut && !this_task::isCancelled())
            throw timeoutError;
        throw;
    }
}

} // namespace velk
