#pragma once

#include "VELK_Zarn_Host/core/host_context.hpp"
#include "VELK_Zarn_Host/core/routing/host_features.hpp"
#include "VELK_Zarn_Host/remote/remote_status.hpp"
#include "base/lanes.hpp"
#include "connectivity/relay/host_relay_connection.hpp"
#include "connectivity/relay/registration_client.hpp"
#include "platform/keychain.hpp"

namespace velk {

/// Keeps this host registered with the relay and connected to it, while the user has that switched on.
class HostRemoteManager final : public RemoteLink, Pinned {
public:
    struct Platform {
        ControllerKeychain& keychain;
        HTTPClient& http;
        WebSocketClient& webSockets;
    };
    struct Host {
        using TransportHandler = std::function<void(std::unique_ptr<ControllerByteTransport>)>;

        std::string id;
        /// Of paired controllers only. The relay names the id, and it knows the secret of another keychain
        /// item.
        std::function<std::optional<Bytes>(const std::string& controllerID)> pairingCredential;
        std::function<std::vector<std::string>()> provisionableControllerIDs;
        TransportHandler onControllerTransport;
        TransportHandler onDesktopPreviewTransport;
        std::function<void(const ControllerRemoteConfiguration&)> onConfigurationChange;
    };

    HostRemoteManager(HostContext context, Platform platform, Host host);

    void start() override;
    ControllerRemoteConfiguration configuration() const override;
    void provisionController(const std::string& controllerID) override;
    void revokeController(const std::string& controllerID) override;

    void setEnabled(bool isEnabled);
    bool isEnabled() const { return *isEnabled_; }
    const HostRemoteStatus& status() const { return *status_; }
    std::size_t connectedControllerCount() const { return status_->controllerCount; }
    const ChangeNotifier& changes() const { return changes_; }

    /// Told of the switch's new value once it is stored.
    std::function<void(bool isEnabled)> onEnabledChange;

private:
    using Request = std::function<Task<>(const RemoteRelayRegistrationClient&)>;

    void connect();
    void disconnect();
    void failAndReconnect(HostRemoteFailure failure);
    Task<> registerHost(std::uint64_t generation);
    Task<> provision(const RemoteRelayRegistrationClient& relay, std::string controllerID) const;
    /// For a request whose outcome nobody waits for.
    Task<> attempt(Request request);
    /// Replaces the one that waits for that controller, if one does.
    void requestForController(const std::string& controllerID, Request request);
    Task<> attemptNewest(std::string controllerID);
    /// Absent when the keychain fails.
    Task<std::optional<RemoteRelayRegistrationClient>> registrationClient();
    void openRelay();
    void openDesktopPreviewRelay();
    std::unique_ptr<RemoteHostRelayConnection> openChannel(ControllerRemoteChannel channel,
                                                           RemoteHostRelayConnection::Owner owner);

    HostContext context_;
    Platform platform_;
    Host host_;
    std::optional<RelayURL> relayURL_;
    ChangeNotifier changes_;
    Observable<bool> isEnabled_;
    Observable<HostRemoteStatus> status_;
    std::optional<Bytes> ownerCredential_;
    RemoteReassemblyStore reassemblies_;
    RemoteAnsweredHellos answeredHellos_;
    std::unique_ptr<RemoteHostRelayConnection> relay_;
    std::unique_ptr<RemoteHostRelayConnection> desktopPreviewRelay_;
    Timer reconnect_;
    Timer desktopPreviewReconnect_;
    /// Tells a registration that a later attempt has overtaken it.
    std::uint64_t generation_ = 0;
    /// In order, so that switching off and on cannot land the deletion last.
    SerialLane requests_;
    /// Of each controller, the provisioning or revocation that waits in `requests_`: only the newest.
    std::map<std::string, Request> waitingByController_;
};

} // namespace velk
