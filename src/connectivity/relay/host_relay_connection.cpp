#include "connectivity/relay/host_relay_connection.hpp"

#include "base/text.hpp"
#include "connectivity/relay/session/encrypted_transport.hpp"
#include "platform/limits.hpp"

namespace velk {

using Phase = RemoteRelayConnectionState::Phase;

// A message that the socket takes is handed to its session, which refuses one too large for itself alone.
static_assert(UUID().bytes.size() + ControllerRemoteProtocol::maximumMessageSize <
              WebSocketLimits::maximumMessageBytes);

RemoteHostRelayConnection::RemoteHostRelayConnection(RelayServices services, RelayEndpoint endpoint,
                                                     ByteView ownerToken, Owner owner)
    : services_(services),
      endpoint_(std::move(endpoint)),
      owner_(std::move(owner)),
      receiving_(std::in_place, services.loop) {
    receiving_->spawn(
        receiveLoop({.role = ControllerRemoteRole::host, .token = base64URLEncoded(ownerToken)}));
}

RemoteHostRelayConnection::~RemoteHostRelayConnection() {
    endSessions();
}

void RemoteHostRelayConnection::stop() {
    if (std::exchange(isStopped_, true))
        return;
    receiving_.reset();
    endSessions();
    socket_.reset();
    owner_.onStateChange({Phase::stopped});
}

// A callback may stop the connection, which releases the socket and the sessions: after each one, nothing of
// them is used.
Task<> RemoteHostRelayConnection::receiveLoop(RemoteRelayHello hello) {
    // Without an address there is nothing to connect to.
    if (!endpoint_.relayURL.webSocketURL(endpoint_.hostID, endpoint_.channel)) {
        owner_.onStateChange(RemoteRelayConnectionState::failed(HostRemoteFailure::relayUnavailable));
        co_return;
    }
    owner_.onStateChange({Phase::connecting});
    if (isStopped_)
        co_return;
    try {
        socket_ = co_await RelaySocket::open(services_.webSockets, endpoint_, std::move(hello));
        for (std::size_t handled = 1; !isStopped_; ++handled) {
            auto message = co_await socket_->receive();
            if (const auto* bytes = std::get_if<Bytes>(&message))
                receiveBinary(*bytes);
            else
                handleServerMessage(std::get<RemoteRelayServerMessage>(message));
            if (handled % messagesPerTurn == 0 && !isStopped_)
                co_await yield();
        }
    } catch (const Error&) {
        if (isStopped_)
            co_return;
        endSessions();
        socket_.reset();
        owner_.onStateChange(RemoteRelayConnectionState::failed(HostRemoteFailure::relayUnavailable));
    }
}

void RemoteHostRelayConnection::handleServerMessage(const RemoteRelayServerMessage& message) {
    if (message.type == "error")
        throw message.error();
    if (message.type == "ready") {
        owner_.onStateChange({Phase::authenticated});
    } else if (message.type == "peerConnected" && message.connectionID && message.deviceID) {
        const std::size_t* waiting = lookUp(waitingByDevice_, *message.deviceID);
        if (waiting && *waiting >= maximumWaitingPerController)
            return;
        // A credential that is too short for the relay keeps out its own controller, and no other.
        const auto credential = owner_.credential(*message.deviceID);
        if (isStopped_)
            return;
        if (credential && credential->size() >= ControllerRemoteCrypto::credentialSize &&
            !peers_.contains(*message.connectionID))
            addPeer(*message.connectionID, *message.deviceID, *credential);
    } else if (message.type == "peerDisconnected" && message.connectionID) {
        if (const Peer* peer = lookUp(peers_, *message.connectionID))
            peer->session->cancel();
        else
            owner_.onConnectedControllerCount(readyPeers_.size());
    }
}

void RemoteHostRelayConnection::addPeer(const std::string& connectionID, const std::string& deviceID,
                                        const Bytes& credential) {
    const auto address = UUID::parse(connectionID);
    if (!address)
        return;
    auto session = std::make_unique<RemoteEncryptedByteTransport>(
        services_.loop, services_.reassemblies, services_.answeredHellos,
        RemoteSessionIdentity{ControllerRemoteRole::host, endpoint_.hostID, deviceID, connectionID,
                              endpoint_.channel},
        credential, [this, connectionID, address = *address](Bytes message) {
            message.insert(message.begin(), address.bytes.begin(), address.bytes.end());
            // A session that has left the table has nothing more to say.
            if (const Peer* peer = lookUp(peers_, connectionID))
                peer->sending->enqueue(std::move(message));
        });
    session->onSessionStateChange = [this, connectionID](const TransportState& state) {
        handleSessionState(connectionID, state);
    };
    peers_[connectionID] = {session.get(), deviceID, credential,
                            std::make_unique<RemoteWebSocketSendQueue>(services_.loop, socket_->webSocket())};
    ++waitingByDevice_[deviceID];
    owner_.onControllerTransport(deviceID, std::move(session));
}

void RemoteHostRelayConnection::handleSessionState(const std::string& connectionID,
                                                   const TransportState& state) {
    if (state.phase == TransportState::Phase::setup)
        return;
    if (Peer* peer = lookUp(peers_, connectionID))
        stopWaiting(*peer);
    if (state.phase == TransportState::Phase::ready) {
        readyPeers_.insert(connectionID);
    } else {
        readyPeers_.erase(connectionID);
        peers_.erase(connectionID);
    }
    owner_.onConnectedControllerCount(readyPeers_.size());
}

void RemoteHostRelayConnection::receiveBinary(ByteView message) {
    UUID address;
    if (message.size() <= address.bytes.size())
        throw ControllerRemoteError(ControllerRemoteFailure::invalidHandshake);
    std::copy_n(message.begin(), address.bytes.size(), address.bytes.begin());
    const std::string connectionID = text::lowercased(address.string());
    const Peer* peer = lookUp(peers_, connectionID);
    if (!peer)
        return;
    // A connection may wait as long as it likes with its handshake, and be unpaired or paired anew meanwhile.
    bool isStillPaired = true;
    if (!readyPeers_.contains(connectionID)) {
        const std::string deviceID = peer->deviceID;
        const Bytes keyedWith = peer->credential;
        isStillPaired = owner_.credential(deviceID) == keyedWith;
        // The look-up may have stopped the connection, which ends the peer.
        peer = isStopped_ ? nullptr : lookUp(peers_, connectionID);
        if (!peer)
            return;
    }
    if (!isStillPaired)
        peer->session->cancel();
    else
        peer->session->receiveRelayMessage(toBytes(asText(message.subspan(address.bytes.size()))));
}

void RemoteHostRelayConnection::stopWaiting(Peer& peer) {
    if (!std::exchange(peer.isWaiting, false))
        return;
    const auto waiting = waitingByDevice_.find(peer.deviceID);
    if (--waiting->second == 0)
        waitingByDevice_.erase(waiting);
}

void RemoteHostRelayConnection::endSessions() {
    readyPeers_.clear();
    waitingByDevice_.clear();
    for (const auto& [connectionID, peer] : std::exchange(peers_, {})) {
        peer.session->onSessionStateChange = nullptr;
        peer.session->cancel();
    }
}

} // namespace velk
