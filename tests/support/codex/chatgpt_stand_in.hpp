#pragma once

#include "base/event_loop.hpp"
#include "base/files.hpp"
#include "base/json.hpp"

#include <list>
#include <set>

namespace velk::test {

/// Serves the ChatGPT application's IPC socket as docs/codex.md describes it, with framing of its own.
class ChatGPTStandIn : Pinned {
public:
    ChatGPTStandIn(EventLoop& loop, const Path& socket);
    /// Removes the socket, as the application does when it quits, so that the next stand-in can serve it.
    ~ChatGPTStandIn();

    /// Loads or replaces a conversation, and tells its followers.
    void load(const std::string& threadID, Json state);
    /// Tells the followers only `patches`; `state` is what a new follower gets.
    void patch(const std::string& threadID, Json patches, Json state);
    void sendBytes(std::string_view bytes);
    void dropConnections() { connections_.clear(); }
    std::size_t followerCount(const std::string& threadID) const;

    /// All but the handshake and following, as {"method", "params"}.
    std::vector<Json> requests;
    bool answers = true;
    bool appliesSettings = true;
    int protocolVersion = 1;

private:
    struct Connection {
        FileDescriptor socket;
        std::string received;
        std::set<std::string> followed;
        Subscription watch;
    };
    struct Conversation {
        int revision = 0;
        Json state;
    };

    void accept();
    void receive(std::list<Connection>::iterator connection);
    Json::Object answer(Connection& connection, const Json& request);
    Json snapshot(const std::string& threadID) const;
    void broadcast(const std::string& threadID, const Json& message);
    static void send(const Connection& connection, const Json& message);

    EventLoop& loop_;
    Path path_;
    FileDescriptor listener_;
    Subscription watch_;
    std::list<Connection> connections_;
    std::map<std::string, Conversation> conversations_;
};

} // namespace velk::test
