#include "base/background.hpp"

#include <deque>
#include <mutex>

namespace velk {

struct SerialWorker::Queue {
    explicit Queue(EventLoop& loop) : loop(loop) {}

    EventLoop& loop;
    std::mutex mutex;
    std::deque<EventLoop::Callback> pending;
    bool isDraining = false;

    EventLoop::Callback next() {
        const std::scoped_lock lock(mutex);
        isDraining = !pending.empty();
        if (!isDraining)
            return nullptr;
        auto work = std::move(pending.front());
        pending.pop_front();
        return work;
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

SerialWorker::SerialWorker(EventLoop& loop) : queue_(std::make_shared<Queue>(loop)) {}

void SerialWorker::post(EventLoop::Callback work) const {
    {
        const std::scoped_lock lock(queue_->mutex);
        queue_->pending.push_back(std::move(work));
        if (std::exchange(queue_->isDraining, true))
            return;
    }
    queue_->loop.runInBackground([queue = queue_] { queue->drain(); });
}

} // namespace velk
