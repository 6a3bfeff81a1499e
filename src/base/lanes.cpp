#include "base/lanes.hpp"

namespace velk {

SerialLane::Turn::Turn(std::shared_ptr<Queue> queue, std::size_t bytes) : queue_(std::move(queue)) {
    const QueueBounds& bounds = queue_->bounds;
    if (queue_->places.size() >= bounds.count || bytes > bounds.bytes - std::min(bounds.bytes, queue_->bytes))
        throw WorkRefusedError();
    place_ = queue_->places.insert(queue_->places.end(), {.bytes = bytes});
    queue_->bytes += bytes;
}

SerialLane::Turn::~Turn() {
    if (!queue_)
        return;
    queue_->bytes -= place_->bytes;
    queue_->places.erase(place_);
    if (!queue_->places.empty())
        queue_->places.front().task.wake();
}

Task<> SerialLane::Turn::reached() {
    place_->task = this_task::handle();
    this_task::throwIfCancelled();
    while (place_ != queue_->places.begin()) {
        co_await this_task::park();
        this_task::throwIfCancelled();
    }
}

TaskHandle SerialLane::enqueue(Task<> task, std::size_t bytes) {
    return scope_.spawn(runInTurn(Turn(queue_, bytes), std::move(task)));
}

Task<SerialLane::Turn> SerialLane::acquire(std::size_t bytes) {
    Turn turn(queue_, bytes);
    co_await turn.reached();
    co_return std::move(turn);
}

Task<> SerialLane::runInTurn(Turn turn, Task<> task) {
    {
        const this_task::CancellationShield shield;
        co_await turn.reached();
    }
    co_await task;
}

} // namespace velk
