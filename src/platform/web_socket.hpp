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

    /// Messages leave in order. When one cannot, the socket closes and `receive` says so.
    virtual void send(const Message& message) = 0;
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
