#include "connectivity/relay/web_socket_send_queue.hpp"

#include "connectivity/relay/remote_protocol.hpp"

namespace velk {

void RemoteWebSocketSendQueue::enqueue(Bytes message) {
    if (pending_.push(std::move(message)) == QueuePush::refused)
        throw ControllerRemoteError(ControllerRemoteFailure::tooManyTransfers);
    if (!std::exchange(isDraining_, true))
        draining_.spawn(drain());
}

Task<> RemoteWebSocketSendQueue::drain() {
    while (!pending_.empty()) {
        try {
            co_await socket_.send(pending_.pop());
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
