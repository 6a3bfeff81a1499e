#include "connectivity/relay/controller_transport.hpp"

namespace velk {
namespace {

using Phase = RemoteRelayConnectionState::Phase;

std::string_view unavailable() {
    return errorDescription(ControllerRemoteFailure::unavailable);
}

} // namespace

RemoteControllerByteTransport::RemoteControllerByteTransport(RelayServices services, RelayEndpoint endpoint,
                                                             std::string deviceID, Bytes pairingCredential)
    : services_(services),
      endpoint_(std::move(endpoint)),
      deviceID_(std::move(deviceID)),
      pairingCredential_(std::move(pairingCredential)) {}

RemoteControllerByteTransport::~RemoteControllerByteTransport() {
    stop(unavailable());
}

void RemoteControllerByteTransport::start() {
    if (!receiving_ && !isStopped_)
        receiving_.emplace(services_.loop).spawn(receiveLoop());
}

// A callback may cancel, which releases the socket and the session: after each one, nothing of them is used.
Task<> RemoteControllerByteTransport::receiveLoop() {
    try {
        if (!endpoint_.relayURL.webSocketURL(endpoint_.hostID, endpoint_.channel))
            throw ControllerRemoteError(ControllerRemoteFailure::unavailable);
        onRelayState({Phase::connecting});
        if (isStopped_)
            co_return;
        const Bytes token =
            ControllerRemoteCrypto::relayAuthorization(endpoint_.hostID, deviceID_, pairingCredential_);
        socket_ = co_await RelaySocket::open(services_.webSockets, endpoint_,
                                             {.role = ControllerRemoteRole::controller,
                                              .deviceID = deviceID_,
                                              .token = base64URLEncoded(token)});
        while (!isStopped_) {
            auto message = co_await socket_->receive();
            if (const auto* news = std::get_if<RemoteRelayServerMessage>(&message))
                handleServerMessage(*news);
            else if (session_)
                session_->receiveRelayMessage(std::get<Bytes>(std::move(message)));
        }
    } catch (const Error& error) {
        if (!stop(error.what()))
            co_return;
        onRelayState(RemoteRelayConnectionState::forError(error));
        report(TransportState::failed(error.what()));
    }
}

void RemoteControllerByteTransport::handleServerMessage(const RemoteRelayServerMessage& message) {
    if (message.type == "error")
        throw message.error();
    if (message.type != "ready" && message.type != "peerConnected")
        return;
    if (!message.connectionID)
        throw ControllerRemoteError(ControllerRemoteFailure::invalidHandshake);
    if (message.type == "ready") {
        onRelayState({Phase::authenticated});
        if (message.hostOnline != true) {
            if (!isStopped_)
                onRelayState({Phase::waitingForHost});
            return;
        }
    }
    openSession(*message.connectionID);
}

void RemoteControllerByteTransport::openSession(const std::string& connectionID) {
    if (session_ || isStopped_)
        return;
    sending_.emplace(services_.loop, socket_->webSocket());
    session_ = std::make_unique<RemoteEncryptedByteTransport>(
        services_.loop, services_.reassemblies, services_.answeredHellos,
        RemoteSessionIdentity{ControllerRemoteRole::controller, endpoint_.hostID, deviceID_, connectionID,
                              endpoint_.channel},
        pairingCredential_, [this](Bytes message) { sending_->enqueue(std::move(message)); });
    session_->onReceive = [this](ByteView bytes) { deliver(bytes); };
    session_->onStateChange = [this](const TransportState& state) {
        if (state.phase == TransportState::Phase::ready)
            onRelayState({Phase::connected});
        if (!isStopped_)
            report(state);
    };
    session_->start();
    for (auto& [bytes, completion] : std::exchange(pending_, {}))
        session_->send(std::move(bytes), std::move(completion));
}

void RemoteControllerByteTransport::send(Bytes bytes, Completion completion) {
    if (session_)
        session_->send(std::move(bytes), std::move(completion));
    else if (isStopped_)
        refuse(std::move(completion), unavailable());
    else
        pending_.emplace_back(std::move(bytes), std::move(completion));
}

void RemoteControllerByteTransport::cancel() {
    if (!stop(unavailable()))
        return;
    onRelayState({Phase::stopped});
    report(TransportState::cancelled());
}

bool RemoteControllerByteTransport::stop(std::string_view reason) {
    receiving_.reset();
    session_.reset();
    sending_.reset();
    socket_.reset();
    for (auto& [bytes, completion] : std::exchange(pending_, {}))
        refuse(std::move(completion), reason);
    return !std::exchange(isStopped_, true);
}

void RemoteControllerByteTransport::refuse(Completion completion, std::string_view reason) const {
    if (completion)
        services_.loop.post(
            [completion = std::move(completion), reason = std::string(reason)] { completion(reason); });
}

} // namespace velk
