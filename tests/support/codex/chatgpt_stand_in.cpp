#include "support/codex/chatgpt_stand_in.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace velk::test {

ChatGPTStandIn::ChatGPTStandIn(EventLoop& loop, const Path& socket)
    : loop_(loop), path_(socket), listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    std::filesystem::create_directories(socket.parent_path());
    sockaddr_un address{.sun_family = AF_UNIX};
    socket.native().copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 8) != 0)
        throw FileError("serve", socket);
    watch_ = loop.watch(listener_.get(), EventLoop::Readiness::readable, [this] { accept(); });
}

ChatGPTStandIn::~ChatGPTStandIn() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void ChatGPTStandIn::load(const std::string& threadID, Json state) {
    Conversation& conversation = conversations_[threadID];
    conversation = {conversation.revision + 1, std::move(state)};
    broadcast(threadID, snapshot(threadID));
}

void ChatGPTStandIn::patch(const std::string& threadID, Json patches, Json state) {
    Conversation& conversation = conversations_.at(threadID);
    conversation = {conversation.revision + 1, std::move(state)};
    broadcast(threadID, Json::Object{{"type", "patches"},
                                     {"conversationId", threadID},
                                     {"baseRevision", conversation.revision - 1},
                                     {"revision", conversation.revision},
                                     {"patches", std::move(patches)}});
}

void ChatGPTStandIn::sendBytes(std::string_view bytes) {
    for (const Connection& connection : connections_)
        ::send(connection.socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::size_t ChatGPTStandIn::followerCount(const std::string& threadID) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        connections_, [&](const auto& connection) { return connection.followed.contains(threadID); }));
}

void ChatGPTStandIn::accept() {
    const auto connection = connections_.insert(
        connections_.end(), {FileDescriptor(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC))});
    connection->watch = loop_.watch(connection->socket.get(), EventLoop::Readiness::readable,
                                    [=, this] { receive(connection); });
}

void ChatGPTStandIn::receive(std::list<Connection>::iterator connection) {
    char chunk[4096];
    const ssize_t count = ::recv(connection->socket.get(), chunk, sizeof chunk, 0);
    if (count <= 0) {
        connections_.erase(connection);
        return;
    }
    std::string& received = connection->received.append(chunk, static_cast<std::size_t>(count));
    for (std::uint32_t length = 0; received.size() >= sizeof length;
         received.erase(0, sizeof length + length)) {
        std::memcpy(&length, received.data(), sizeof length);
        if (received.size() < sizeof length + length)
            break;
        const Json request = Json::parse(received.substr(sizeof length, length));
        Json::Object response = answer(*connection, request);
        response.insert({{"type", "response"}, {"id", request["id"]}});
        if (answers)
            send(*connection, response);
    }
}

Json::Object ChatGPTStandIn::answer(Connection& connection, const Json& request) {
    const std::string method = request["method"].string().value();
    const std::string threadID = request["params"]["conversationId"].string().value_or("");
    if (method == "initialize")
        return {{"result", Json::Object{{"version", protocolVersion}}}};

    if (method == "thread-follower-unfollow") {
        connection.followed.erase(threadID);
    } else if (method == "thread-follower-follow") {
        connection.followed.insert(threadID);
        if (conversations_.contains(threadID))
            send(connection, snapshot(threadID));
    } else if (!conversations_.contains(threadID)) {
        return {{"error", Json::Object{{"code", "owner-unavailable"}}}};
    } else {
        requests.emplace_back(Json::Object{{"method", method}, {"params", request["params"]}});
        Json::Object state = conversations_.at(threadID).state.members();
        Json::Object settings = request["params"]["threadSettings"].members();
        if (settings.empty()) {
            state.erase("requests");
        } else if (appliesSettings) {
            settings.merge(Json::Object(state["latestThreadSettings"].members()));
            state["latestThreadSettings"] = settings;
        }
        load(threadID, state);
    }
    return {{"result", Json::Object{}}};
}

Json ChatGPTStandIn::snapshot(const std::string& threadID) const {
    const Conversation& conversation = conversations_.at(threadID);
    return Json::Object{{"type", "snapshot"},
                        {"conversationId", threadID},
                        {"revision", conversation.revision},
                        {"state", conversation.state}};
}

void ChatGPTStandIn::broadcast(const std::string& threadID, const Json& message) {
    for (const Connection& connection : connections_) {
        if (connection.followed.contains(threadID))
            send(connection, message);
    }
}

void ChatGPTStandIn::send(const Connection& connection, const Json& message) {
    const std::string body = message.dump();
    const auto length = static_cast<std::uint32_t>(body.size());
    const std::string frame = std::string(reinterpret_cast<const char*>(&length), sizeof length) + body;
    ::send(connection.socket.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
}

} // namespace velk::test
