#include "connectivity/relay/relay_socket.hpp"

#include "base/codec.hpp"

namespace velk {

using Failure = ControllerRemoteFailure;

RemoteRelayConnectionState RemoteRelayConnectionState::forError(const std::exception& error) {
    static const std::map<Failure, HostRemoteFailure> counterparts{
        {Failure::protocolMismatch, HostRemoteFailure::protocolMismatch},
        {Failure::authenticationFailed, HostRemoteFailure::authenticationFailed},
        {Failure::hostOffline, HostRemoteFailure::hostOffline},
        {Failure::revoked, HostRemoteFailure::revoked},
    };
    const auto* remote = dynamic_cast<const ControllerRemoteError*>(&error);
    const HostRemoteFailure* counterpart = remote ? lookUp(counterparts, remote->code()) : nullptr;
    return failed(counterpart ? *counterpart : HostRemoteFailure::relayUnavailable);
}

ControllerRemoteError RemoteRelayServerMessage::error() const {
    static const std::map<std::string, Failure> failures{
        {"authentication_failed", Failure::authenticationFailed},
        {"device_revoked", Failure::revoked},
        {"remote_disabled", Failure::revoked},
        {"host_offline", Failure::hostOffline},
    };
    const Failure* failure = lookUp(failures, code.value_or(""));
    return ControllerRemoteError(failure ? *failure : Failure::unavailable);
}

Task<RelaySocket> RelaySocket::open(WebSocketClient& client, RelayEndpoint endpoint, RemoteRelayHello hello) {
    const auto url = endpoint.relayURL.webSocketURL(endpoint.hostID, endpoint.channel);
    if (!url)
        throw ControllerRemoteError(Failure::unavailable);
    auto socket = co_await client.connect(*url);
    co_await socket->send(encodeJson(hello));
    co_return RelaySocket(std::move(socket));
}

Task<std::variant<RemoteRelayServerMessage, Bytes>> RelaySocket::receive() {
    WebSocket::Message message = co_await socket_->receive();
    if (auto* bytes = std::get_if<Bytes>(&message))
        co_return std::move(*bytes);
    co_return decodeJson<RemoteRelayServerMessage>(std::get<std::string>(message));
}

} // namespace velk
