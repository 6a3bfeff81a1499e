#include "connectivity/relay/web_socket_send_queue.hpp"

#include "connectivity/relay/remote_protocol.hpp"

namespace velk {

void RemoteWebSocketSendQueue::enqueue(Bytes message) {
    if (message.size() > maximumPendingBytes - pendingBytes_)
        throw ControllerRemoteError(ControllerRemoteFailure::tooManyTransfers);
    pendingBytes_ += message.size();
    pending_.push_back(std::move(message));
    if (!std::exchange(isDraining_, true))
        draining_.spawn(drain());
}

Task<> RemoteWebSocketSendQueue::drain() {
    while (!pending_.empty()) {
        Bytes next = std::move(pending_.front());
        pending_.pop_front();
        pendingBytes_ -= next.size();
        try {
            co_await socket_.send(std::move(next));
        } catch (const Error&) {
            pending_.clear();
            pendingBytes_ = 0;
            isDraining_ = false;
            socket_.close(goingAway);
            co_return;
        }
    }
    isDraining_ = false;
}

} // namespace velk
