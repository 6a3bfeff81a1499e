#pragma once

#include "base/bounded_queue.hpp"
#include "base/task.hpp"

namespace velk {

/// Runs tasks one after another, in the order they arrive. Every place in line counts against `QueueBounds`,
/// the one whose turn it is too, with the bytes that its taker says it holds.
class SerialLane : Pinned {
    struct Queue {
        struct Place {
            TaskHandle task;
            std::size_t bytes = 0;
        };
        explicit Queue(QueueBounds bounds) : bounds(bounds) {}

        QueueBounds bounds;
        std::list<Place> places;
        std::size_t bytes = 0;
    };

public:
    /// A place in the lane. The next in line goes on when it is destroyed.
    class [[nodiscard]] Turn {
    public:
        Turn(Turn&&) noexcept = default;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        friend class SerialLane;
        /// Throws `WorkRefusedError` when the lane is full.
        Turn(std::shared_ptr<Queue> queue, std::size_t bytes);
        Task<> reached();

        std::shared_ptr<Queue> queue_;
        std::list<Queue::Place>::iterator place_;
    };

    SerialLane(EventLoop& loop, QueueBounds bounds) : queue_(std::make_shared<Queue>(bounds)), scope_(loop) {}

    /// Spawns the task behind those already here. A cancelled one keeps its place and still runs, so that it
    /// can answer whoever asked for it. Throws `WorkRefusedError`, and the task never runs, when the lane is
    /// full: the caller answers for it.
    TaskHandle enqueue(Task<> task, std::size_t bytes = 0);
    template <std::invocable Function>
    TaskHandle enqueue(Function function, std::size_t bytes = 0) {
        return enqueue(makeTask(std::move(function)), bytes);
    }

    /// Waits in line within the calling task: `const auto turn = co_await lane.acquire();`
    /// Throws `CancellationError`, and `WorkRefusedError` at once when the lane is full.
    Task<Turn> acquire(std::size_t bytes = 0);

    /// Cancels the tasks given to `enqueue`.
    void cancelAll() { scope_.cancelAll(); }

private:
    static Task<> runInTurn(Turn turn, Task<> task);

    std::shared_ptr<Queue> queue_;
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
