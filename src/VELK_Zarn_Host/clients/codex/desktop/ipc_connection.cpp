#include "VELK_Zarn_Host/clients/codex/desktop/ipc_connection.hpp"

#include "base/background.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using Failure = ChatGPTIPCFailure;

constexpr double socketTimeoutSeconds = 4;
constexpr std::int64_t chunkSize = 256 << 10;

ChatGPTIPCError connectionFailure(const Error& cause) {
    return {Failure::connectionFailed,
            fmt::format("{}: {}", errorDescription(Failure::connectionFailed), cause.what())};
}

} // namespace

Task<> ChatGPTIPCConnection::open() {
    if (channel_)
        co_return;
    co_await connect();
    try {
        if (!chatgpt_ipc::isCompatible(co_await request(chatgpt_ipc::initialize())))
            throw ChatGPTIPCError(Failure::incompatibleResponse);
    } catch (...) {
        close(ChatGPTIPCError(Failure::connectionClosed));
        throw;
    }
}

Task<Json> ChatGPTIPCConnection::request(chatgpt_ipc::Request request) {
    this_task::throwIfCancelled();
    if (!channel_)
        throw ChatGPTIPCError(Failure::connectionClosed);
    const std::int64_t id = nextRequestID_++;
    const Promise<Json> result = pending_[id];
    const ScopeExit withdraw([&] { pending_.erase(id); });
    senders_.enqueue(send(chatgpt_ipc::frame(id, request)));
    co_return co_await result.wait();
}

void ChatGPTIPCConnection::announce(const chatgpt_ipc::Request& request) {
    if (channel_)
        senders_.enqueue(send(chatgpt_ipc::frame(nextRequestID_++, request)));
}

void ChatGPTIPCConnection::close(const ChatGPTIPCError& reason) {
    if (!channel_)
        return;
    reader_.cancel();
    senders_.cancelAll();
    std::exchange(channel_, nullptr)->close();
    for (const auto& [id, result] : std::exchange(pending_, {}))
        result.reject(reason);
    handlers_.closed();
}

Task<> ChatGPTIPCConnection::connect() {
    if (std::error_code ignored; !std::filesystem::is_socket(socket_, ignored))
        throw ChatGPTIPCError(Failure::socketUnavailable);
    const auto channel = std::make_shared<UnixSocketChannel>(socket_);
    try {
        co_await channel->connect(socketTimeoutSeconds);
    } catch (const Error& error) {
        throw connectionFailure(error);
    }
    channel_ = channel;
    reader_.replace(readUntilClosed(channel));
}

Task<> ChatGPTIPCConnection::send(std::string frame) {
    this_task::throwIfCancelled();
    const auto channel = channel_;
    try {
        co_await channel->send(std::move(frame), socketTimeoutSeconds);
    } catch (const Error& error) {
        if (channel == channel_)
            close(connectionFailure(error));
    }
}

Task<> ChatGPTIPCConnection::readUntilClosed(std::shared_ptr<UnixSocketChannel> channel) {
    const auto decoder = std::make_shared<ChatGPTIPCFrameDecoder>();
    ChatGPTIPCError reason(Failure::connectionClosed);
    try {
        for (std::string bytes; !(bytes = co_await channel->receive(chunkSize)).empty();) {
            // A snapshot holds a whole conversation.
            for (Json& json : co_await offMain([decoder, bytes] { return decoder->append(bytes); })) {
                this_task::throwIfCancelled();
                match(
                    chatgpt_ipc::interpret(std::move(json)),
                    [&](const chatgpt_ipc::Response& response) { complete(response); },
                    [&](chatgpt_ipc::Snapshot snapshot) { handlers_.snapshot(std::move(snapshot)); },
                    [&](const chatgpt_ipc::Patches& patches) { handlers_.patches(patches); },
                    [](chatgpt_ipc::Unknown) {});
            }
        }
    } catch (const ChatGPTIPCError& error) {
        reason = error;
    } catch (const Error& error) {
        reason = connectionFailure(error);
    }
    if (channel == channel_)
        close(reason);
}

void ChatGPTIPCConnection::complete(const chatgpt_ipc::Response& response) {
    const Promise<Json>* result = lookUp(pending_, response.requestID);
    if (result && response.error)
        result->reject(*response.error);
    else if (result)
        result->resolve(response.result);
}

} // namespace velk
