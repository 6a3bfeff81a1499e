#include "base/lanes.hpp"

namespace velk {

SerialLane::Turn::Turn(std::shared_ptr<Queue> queue)
    : queue_(std::move(queue)), place_(queue_->emplace(queue_->end())) {}

SerialLane::Turn::~Turn() {
    if (!queue_)
        return;
    queue_->erase(place_);
    if (!queue_->empty())
        queue_->front().wake();
}

Task<> SerialLane::Turn::reached() {
    *place_ = this_task::handle();
    this_task::throwIfCancelled();
    while (place_ != queue_->begin()) {
        co_await this_task::park();
        this_task::throwIfCancelled();
    }
}

TaskHandle SerialLane::enqueue(Task<> task) {
    return scope_.spawn(runInTurn(Turn(queue_), std::move(task)));
}

Task<SerialLane::Turn> SerialLane::acquire() {
    Turn turn(queue_);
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
