#pragma once

#include "connectivity/relay/relay_url.hpp"
#include "connectivity/relay/session/answered_hellos.hpp"
#include "connectivity/relay/session/reassembly_store.hpp"
#include "domain/link/host_link.hpp"
#include "platform/web_socket.hpp"

namespace velk {

/// What every relay connection stands on. All that it refers to outlives them.
struct RelayServices {
    EventLoop& loop;
    WebSocketClient& webSockets;
    RemoteReassemblyStore& reassemblies;
    RemoteAnsweredHellos& answeredHellos;
};

/// One host's channel at one relay.
struct RelayEndpoint {
    RelayURL relayURL;
    std::string hostID;
    ControllerRemoteChannel channel{};
};

struct RemoteRelayConnectionState {
    enum class Phase { failed, connecting, authenticated, waitingForHost, connected, stopped };

    Phase phase{};
    std::optional<HostRemoteFailure> failure;

    static RemoteRelayConnectionState failed(HostRemoteFailure failure) { return {Phase::failed, failure}; }
    static RemoteRelayConnectionState forError(const std::exception& error);

    friend bool operator==(const RemoteRelayConnectionState&, const RemoteRelayConnectionState&) = default;
};

/// The one text message that an end sends, and its only way to authenticate.
struct RemoteRelayHello {
    std::string type = "hello";
    std::int64_t version = 1;
    ControllerRemoteRole role{};
    std::optional<std::string> deviceID;
    std::string token;
    VELK_RECORD(RemoteRelayHello, type, version, role, deviceID, token);
};

struct RemoteRelayServerMessage {
    std::string type;
    std::optional<std::string> connectionID;
    std::optional<std::string> deviceID;
    std::optional<bool> hostOnline;
    std::optional<std::string> code;

    /// What the code of an "error" message means.
    ControllerRemoteError error() const;

    VELK_RECORD(RemoteRelayServerMessage, type, connectionID, deviceID, hostOnline, code);
};

/// A WebSocket to the relay, on which this end has said hello. Throws `Error`.
class RelaySocket {
public:
    static Task<RelaySocket> open(WebSocketClient& client, RelayEndpoint endpoint, RemoteRelayHello hello);

    /// Shared by every session on it, each through a `RemoteWebSocketSendQueue`.
    WebSocket& webSocket() { return *socket_; }
    /// The relay's own messages, and the sessions' opaque ones.
    Task<std::variant<RemoteRelayServerMessage, Bytes>> receive();

private:
    explicit RelaySocket(std::unique_ptr<WebSocket> socket) : socket_(std::move(socket)) {}

    std::unique_ptr<WebSocket> socket_;
};

} // namespace velk
