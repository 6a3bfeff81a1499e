#pragma once

#include "platform/web_socket.hpp"

namespace velk {

class QtWebSocketClient final : public WebSocketClient {
public:
    Task<std::unique_ptr<WebSocket>> connect(std::string url) override;
};

} // namespace velk
