#pragma once

#include "VELK_Zarn_Host/clients/codex/desktop/ipc_protocol.hpp"
#include "automation/unix_socket_channel.hpp"
#include "base/lanes.hpp"
#include "base/promise.hpp"

namespace velk {

/// Requests and broadcasts on the desktop application's socket. Throws `ChatGPTIPCError`.
class ChatGPTIPCConnection : Pinned {
public:
    struct Handlers {
        std::function<void(chatgpt_ipc::Snapshot)> snapshot;
        std::function<void(const chatgpt_ipc::Patches&)> patches;
        std::function<void()> closed;
    };

    ChatGPTIPCConnection(EventLoop& loop, Path socket, Handlers handlers)
        : socket_(std::move(socket)),
          handlers_(std::move(handlers)),
          reader_(loop),
          senders_(loop, {.count = 1024, .bytes = 0}) {}

    /// Does nothing when it is open. One call at a time.
    Task<> open();
    /// Waits for as long as the caller does.
    Task<Json> request(chatgpt_ipc::Request request);
    /// Sends a request whose outcome does not matter.
    void announce(const chatgpt_ipc::Request& request);
    /// Fails every pending request with `reason`.
    void close(const ChatGPTIPCError& reason);

private:
    Task<> connect();
    Task<> send(std::string frame);
    Task<> readUntilClosed(std::shared_ptr<UnixSocketChannel> channel);
    void complete(const chatgpt_ipc::Response& response);

    Path socket_;
    Handlers handlers_;
    std::shared_ptr<UnixSocketChannel> channel_;
    std::map<std::int64_t, Promise<Json>> pending_;
    std::int64_t nextRequestID_ = 1;
    NewestWinsLane reader_;
    /// Keeps frames in the order in which they were asked for.
    SerialLane senders_;
};

} // namespace velk
