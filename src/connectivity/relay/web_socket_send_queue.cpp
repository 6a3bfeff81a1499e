#include "connectivity/relay/web_socket_send_queue.hpp"

namespace velk {

void RemoteWebSocketSendQueue::enqueue(Bytes message) {
    pending_.push_back(std::move(message));
    if (!std::exchange(isDraining_, true))
        draining_.spawn(drain());
}

Task<> RemoteWebSocketSendQueue::drain() {
    while (!pending_.empty()) {
        Bytes next = std::move(pending_.front());
        pending_.pop_front();
        try {
            co_await socket_.send(std::move(next));
        } catch (const Error&) {
            pending_.clear();
            isDraining_ = false;
            socket_.close(goingAway);
            co_return;
        }
    }
    isDraining_ = false;
}

} // namespace velk
