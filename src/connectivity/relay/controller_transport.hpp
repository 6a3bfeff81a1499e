#pragma once

#include "connectivity/relay/relay_socket.hpp"
#include "connectivity/relay/session/encrypted_transport.hpp"
#include "connectivity/relay/web_socket_send_queue.hpp"

namespace velk {

/// A controller's end of one relay channel: the counterpart of `RemoteHostRelayConnection`.
class RemoteControllerByteTransport final : public ControllerByteTransport {
public:
    RemoteControllerByteTransport(RelayServices services, RelayEndpoint endpoint, std::string deviceID,
                                  Bytes pairingCredential);
    ~RemoteControllerByteTransport() override;

    void start() override;
    /// Waits for the host, if need be.
    void send(Bytes bytes, Completion completion) override;
    void cancel() override;
    std::string authenticatedIdentity() const override {
        return session_ ? session_->authenticatedIdentity() : "";
    }

    /// Whether the relay, the host and the session can be reached. It may cancel the transport, but must not
    /// destroy it.
    std::function<void(const RemoteRelayConnectionState&)> onRelayState = [](const auto&) {};

private:
    Task<> receiveLoop();
    void handleServerMessage(const RemoteRelayServerMessage& message);
    void openSession(const std::string& connectionID);
    /// False if it had stopped before.
    bool stop(std::string_view reason);
    void refuse(Completion completion, std::string_view reason) const;

    RelayServices services_;
    RelayEndpoint endpoint_;
    std::string deviceID_;
    Bytes pairingCredential_;
    std::optional<RelaySocket> socket_;
    std::optional<RemoteWebSocketSendQueue> sending_;
    std::unique_ptr<RemoteEncryptedByteTransport> session_;
    std::vector<std::pair<Bytes, Completion>> pending_;
    bool isStopped_ = false;
    std::optional<TaskScope> receiving_;
};

} // namespace velk
