#include "base/background.hpp"

#include <mutex>

namespace velk {

struct SerialWorker::Queue {
    struct Piece {
        EventLoop::Callback work;
        std::size_t bytes = 0;
    };

    Queue(EventLoop& loop, QueueBounds bounds) : loop(loop), pending(bounds, &Piece::bytes) {}

    EventLoop& loop;
    std::mutex mutex;
    BoundedQueue<Piece> pending;
    bool isDraining = false;

    EventLoop::Callback next() {
        const std::scoped_lock lock(mutex);
        isDraining = !pending.empty();
        if (!isDraining)
            return nullptr;
        return pending.pop().work;
    }

    void drain() {
        while (const auto work = next()) {
            try {
                work();
            } catch (...) {
                loop.post([&loop = loop, error = std::current_exception()] { loop.reportUnhandled(error); });
            }
        }
    }
};

SerialWorker::SerialWorker(EventLoop& loop, QueueBounds bounds)
    : queue_(std::make_shared<Queue>(loop, bounds)) {}

void SerialWorker::post(EventLoop::Callback work, std::size_t bytes) const {
    if (!tryPost(std::move(work), bytes))
        throw WorkRefusedError();
}

bool SerialWorker::tryPost(EventLoop::Callback work, std::size_t bytes) const {
    {
        const std::scoped_lock lock(queue_->mutex);
        if (queue_->pending.push({std::move(work), bytes}) == QueuePush::refused)
            return false;
        if (std::exchange(queue_->isDraining, true))
            return true;
    }
    queue_->loop.runInBackground([queue = queue_] { queue->drain(); });
    return true;
}

} // namespace velk
