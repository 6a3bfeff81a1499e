#include "base/task.hpp"

#include <cassert>

namespace velk {
namespace detail {

/// One spawned task: its chain of coroutine frames and what they share.
class TaskState : public std::enable_shared_from_this<TaskState> {
public:
    static inline thread_local TaskState* current = nullptr;

    static TaskState& running() {
        assert(current != nullptr && "only a task can wait");
        return *current;
    }

    TaskState(TaskScope& scope, Task<> task)
        : loop(scope.loop_),
          parked(task.frame_),
          scope_(&scope),
          root_(std::move(task)),
          ambient_(this_task::ambient()) {}

    EventLoop& loop;
    std::coroutine_handle<> parked;
    std::stop_source stop;
    int shields = 0;
    WaitList joiners;
    std::list<std::shared_ptr<TaskState>>::iterator place;

    bool isFinished() const { return !root_; }

    void wake() {
        if (std::exchange(isScheduled_, true))
            return;
        loop.post([weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->resume();
        });
    }

    /// The scope is going away. A task that is itself destroying it runs on to its next suspension.
    void abandon() {
        scope_ = nullptr;
        stop.request_stop();
        if (parked)
            finish();
    }

private:
    /// Makes this the running task for the length of a block.
    auto enter() {
        std::swap(ambient_, this_task::ambient());
        return ScopeExit([this, outer = std::exchange(current, this)] {
            current = outer;
            std::swap(ambient_, this_task::ambient());
        });
    }

    void resume() {
        isScheduled_ = false;
        if (!parked)
            return;
        {
            const auto entered = enter();
            std::exchange(parked, nullptr).resume();
        }
        if (root_->frame_.done())
            reportFailure();
        if (root_->frame_.done() || !scope_)
            finish();
    }

    void reportFailure() {
        try {
            root_->await_resume();
        } catch (const CancellationError&) {
        } catch (...) {
            loop.reportUnhandled(std::current_exception());
        }
    }

    void finish() {
        if (TaskScope* scope = std::exchange(scope_, nullptr))
            scope->tasks_.erase(place);
        parked = nullptr;
        {
            const auto entered = enter();
            root_.reset();
        }
        joiners.wakeAll();
    }

    TaskScope* scope_;
    std::optional<Task<>> root_;
    std::shared_ptr<const void> ambient_;
    bool isScheduled_ = false;
};

} // namespace detail

using detail::TaskState;

bool TaskHandle::isRunning() const {
    const auto state = state_.lock();
    return state && !state->isFinished();
}

void TaskHandle::cancel() const {
    if (const auto state = state_.lock()) {
        state->stop.request_stop();
        state->wake();
    }
}

Task<> TaskHandle::join() const {
    // The handle is copied now: its owner may have stored another by the time the wait starts.
    return [](TaskHandle task) -> Task<> {
        while (task.isRunning()) {
            const auto woken = task.state_.lock()->joiners.waitThroughCancellation();
            co_await woken;
        }
    }(*this);
}

void TaskHandle::wake() const {
    if (const auto state = state_.lock())
        state->wake();
}

TaskScope::~TaskScope() {
    // Newest first, and one at a time: unwinding a task may spawn another.
    while (!tasks_.empty()) {
        const auto task = std::move(tasks_.back());
        tasks_.pop_back();
        task->abandon();
    }
}

TaskHandle TaskScope::spawn(Task<> task) {
    const auto state = std::make_shared<TaskState>(*this, std::move(task));
    state->place = tasks_.insert(tasks_.end(), state);
    state->wake();
    return TaskHandle(state);
}

void TaskScope::cancelAll() {
    for (const auto& task : std::list(tasks_))
        TaskHandle(task).cancel();
}

namespace this_task {

EventLoop& loop() {
    return TaskState::running().loop;
}

TaskHandle handle() {
    return TaskHandle(TaskState::running().weak_from_this());
}

bool isCancelled() {
    return stopToken().stop_requested();
}

void throwIfCancelled() {
    if (isCancelled())
        throw CancellationError();
}

bool isAbandoned() {
    const TaskState* task = TaskState::current;
    return task && task->stop.stop_requested();
}

std::stop_token stopToken() {
    const TaskState* task = TaskState::current;
    return task && task->shields == 0 ? task->stop.get_token() : std::stop_token();
}

CancellationShield::CancellationShield() : task_(TaskState::running()) {
    ++task_.shields;
}

CancellationShield::~CancellationShield() {
    --task_.shields;
}

void park::await_suspend(std::coroutine_handle<> frame) const {
    TaskState::running().parked = frame;
}

std::shared_ptr<const void>& ambient() {
    thread_local std::shared_ptr<const void> value;
    return value;
}

} // namespace this_task

namespace {

/// Waits for the first call of the callback that `start` registers; false if the task is cancelled first.
Task<bool> waitForCallback(std::function<Subscription(EventLoop::Callback)> start) {
    Subscription pending;
    pending = start([&pending, task = this_task::handle()] {
        task.wake();
        pending.cancel();
    });
    while (pending && !this_task::isCancelled())
        co_await this_task::park();
    co_return !this_task::isCancelled();
}

} // namespace

Task<> sleepFor(Duration delay) {
    if (!co_await sleepUnlessCancelled(delay))
        throw CancellationError();
}

Task<bool> sleepUnlessCancelled(Duration delay) {
    return waitForCallback(
        [delay](auto callback) { return this_task::loop().after(delay, std::move(callback)); });
}

Task<> yield() {
    this_task::handle().wake();
    co_await this_task::park();
}

Task<> waitUntilReady(int descriptor, EventLoop::Readiness readiness) {
    co_await waitForCallback(
        [=](auto callback) { return this_task::loop().watch(descriptor, readiness, std::move(callback)); });
    this_task::throwIfCancelled();
}

} // namespace velk
