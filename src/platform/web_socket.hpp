#pragma once

#include "base/bytes.hpp"
#include "base/task.hpp"

namespace velk {

/// An open WebSocket. Destroying it closes it with code 1000.
class WebSocket : Pinned {
public:
    /// Text or binary.
    using Message = std::variant<std::string, Bytes>;

    virtual ~WebSocket() = default;

    /// Completes once the message has left this process; messages leave in the order they are sent. Throws
    /// `Error` when it cannot leave: the socket has closed then, and `receive` says so.
    virtual Task<> send(Message message) = 0;
    /// With this close code. `receive` ends once all that came before has been taken.
    virtual void close(std::uint16_t code) = 0;
    /// Throws `Error` once the socket has closed and all that came before has been taken.
    virtual Task<Message> receive() = 0;
};

/// Verifies certificates, and follows no redirects.
class WebSocketClient : Pinned {
public:
    virtual ~WebSocketClient() = default;

    /// Throws `Error`.
    virtual Task<std::unique_ptr<WebSocket>> connect(std::string url) = 0;
};

} // namespace velk
