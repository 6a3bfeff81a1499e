#pragma once

#include "base/task.hpp"

namespace velk {

/// Runs tasks one after another, in the order they arrive.
class SerialLane : Pinned {
    using Queue = std::list<TaskHandle>;

public:
    /// A place in the lane. The next in line goes on when it is destroyed.
    class [[nodiscard]] Turn {
    public:
        Turn(Turn&&) noexcept = default;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        friend class SerialLane;
        explicit Turn(std::shared_ptr<Queue> queue);
        Task<> reached();

        std::shared_ptr<Queue> queue_;
        Queue::iterator place_;
    };

    explicit SerialLane(EventLoop& loop) : scope_(loop) {}

    /// Spawns the task behind those already here. A cancelled one keeps its place and still runs, so that it
    /// can answer whoever asked for it.
    TaskHandle enqueue(Task<> task);
    template <std::invocable Function>
    TaskHandle enqueue(Function function) {
        return enqueue(makeTask(std::move(function)));
    }

    /// Waits in line within the calling task: `const auto turn = co_await lane.acquire();`
    /// Throws `CancellationError`.
    Task<Turn> acquire();

    /// Cancels the tasks given to `enqueue`.
    void cancelAll() { scope_.cancelAll(); }

private:
    static Task<> runInTurn(Turn turn, Task<> task);

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    TaskScope scope_;
};

/// Holds one task at a time: a newer one cancels the one before, without waiting for it.
class NewestWinsLane {
public:
    explicit NewestWinsLane(EventLoop& loop) : scope_(loop) {}

    /// Takes whatever `TaskScope::spawn` does.
    template <typename Work>
    TaskHandle replace(Work work) {
        cancel();
        return newest_ = scope_.spawn(std::move(work));
    }

    void cancel() { std::exchange(newest_, {}).cancel(); }
    /// Whether a task that has not been cancelled is under way.
    bool isRunning() const { return newest_.isRunning(); }

private:
    TaskHandle newest_;
    TaskScope scope_;
};

} // namespace velk
