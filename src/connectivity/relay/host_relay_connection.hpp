#pragma once

#include "connectivity/relay/relay_socket.hpp"
#include "connectivity/relay/web_socket_send_queue.hpp"
#include "platform/byte_transport.hpp"
#include "wire/limits.hpp"

#include <set>

namespace velk {

class RemoteEncryptedByteTransport;

/// The host's end of one relay channel: one WebSocket, and within it a session for each controller. Each
/// binary message begins with the 16 bytes of its connection's id. It does not reconnect; stopping or
/// destroying it ends every session. A callback may stop it, but no callback may destroy it.
class RemoteHostRelayConnection : Pinned {
public:
    struct Owner {
        /// Absent for a controller that is not paired.
        std::function<std::optional<Bytes>(const std::string& deviceID)> credential;
        std::function<void(const RemoteRelayConnectionState&)> onStateChange;
        /// The session has not been started. Once it is ready, it has authenticated its controller.
        std::function<void(const std::string& deviceID, std::unique_ptr<ControllerByteTransport>)>
            onControllerTransport;
        /// Of the sessions that have finished their handshake.
        std::function<void(std::size_t)> onConnectedControllerCount;
    };

    /// Starts to connect.
    RemoteHostRelayConnection(RelayServices services, RelayEndpoint endpoint, ByteView ownerToken,
                              Owner owner);
    /// Without a word to the owner.
    ~RemoteHostRelayConnection();

    /// For good. The last state it reports is `stopped`.
    void stop();

    static constexpr std::size_t maximumWaitingPerController =
        ControllerWireLimits::maximumRelayedWaitingPerController;
    static constexpr std::size_t messagesPerTurn = ControllerWireLimits::relayMessagesPerTurn;

private:
    struct Peer {
        RemoteEncryptedByteTransport* session;
        std::string deviceID;
        /// What the session was keyed with.
        Bytes credential;
        std::unique_ptr<RemoteWebSocketSendQueue> sending;
        /// Its handshake has not finished.
        bool isWaiting = true;
    };

    Task<> receiveLoop(RemoteRelayHello hello);
    void handleServerMessage(const RemoteRelayServerMessage& message);
    void addPeer(const std::string& connectionID, const std::string& deviceID, const Bytes& credential);
    void handleSessionState(const std::string& connectionID, const TransportState& state);
    void receiveBinary(ByteView message);
    void endSessions();
    void stopWaiting(Peer& peer);

    RelayServices services_;
    RelayEndpoint endpoint_;
    Owner owner_;
    std::optional<RelaySocket> socket_;
    /// Sessions belong to the owner, and leave this table when they end or are destroyed.
    std::map<std::string, Peer> peers_;
    std::set<std::string> readyPeers_;
    /// Of the peers that are waiting, how many each controller has.
    std::map<std::string, std::size_t> waitingByDevice_;
    bool isStopped_ = false;
    std::optional<TaskScope> receiving_;
};

} // namespace velk
