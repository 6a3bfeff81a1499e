#pragma once

#include "base/bounded_queue.hpp"
#include "platform/web_socket.hpp"

namespace velk {

/// The messages of one session on a relay WebSocket that other sessions share. They leave in order and one
/// at a time, so that a session that outpaces the relay waits here rather than in the socket's buffer. When
/// one cannot leave, the rest are dropped and the socket is closed, which ends every session on it. A session
/// whose messages pile up because the relay does not take them is refused more.
class RemoteWebSocketSendQueue : Pinned {
public:
    /// The socket outlives the queue.
    RemoteWebSocketSendQueue(EventLoop& loop, WebSocket& socket)
        : socket_(socket), pending_(pendingBounds, lengthOfItem), draining_(loop) {}

    /// Throws `tooManyTransfers` past `maximumPendingBytes`, and takes nothing then.
    void enqueue(Bytes message);

    /// Some twenty packets: a session sends at most eight chunks before it hears back, and little beside.
    static constexpr std::size_t maximumPendingBytes = 2 << 20;

private:
    /// A session's message is never empty, so the bytes bound the count.
    static constexpr QueueBounds pendingBounds{.count = maximumPendingBytes, .bytes = maximumPendingBytes};
    static constexpr std::uint16_t goingAway = 1001;

    Task<> drain();

    WebSocket& socket_;
    BoundedQueue<Bytes> pending_;
    bool isDraining_ = false;
    TaskScope draining_;
};

} // namespace velk
