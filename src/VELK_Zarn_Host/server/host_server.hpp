#pragma once

#include "VELK_Zarn_Host/server/host_permissions.hpp"
#include "VELK_Zarn_Host/server/request_dispatcher.hpp"

namespace velk {

/// One row of the list of paired controllers.
struct PairedController {
    std::string id;
    std::string name;
    bool isConnected = false;
    std::optional<ControllerSoftwareVersion> softwareVersion;

    friend bool operator==(const PairedController&, const PairedController&) = default;
};

/// Whether a connection runs over a peer-to-peer link: one that may use an interface of no common type, and
/// uses neither Wi-Fi nor wired Ethernet.
bool isPeerToPeerPath(const std::optional<NetworkPath>& path);

/// Accepts controllers, routes their requests to clients and features, and tells them of every change. Build
/// it, build the clients and features on its `routing`, then `start` it; `stop` it before they go.
class HostServer : Pinned {
public:
    struct Platform {
        LocalNetwork& network;
        ControllerKeychain& keychain;
        ConsoleSession& console;
        InputDevice& input;
        /// Polled. It never prompts.
        std::function<HostPermissions()> permissions;
        std::string hostName;
    };

    HostServer(HostContext context, Platform platform);

    RoutingContext routing() const { return context_; }

    /// Starts the registered clients too. A second call does nothing.
    void start(HostFeatures features);
    /// Closes every session, stops and lets go of the clients, and forgets the features.
    void stop();

    /// The transport's authenticated identity must be the controller's `devicePSKIdentity`.
    void acceptRelayedController(std::unique_ptr<ControllerByteTransport> transport);
    std::vector<std::string> provisionableRemoteControllerIDs() const;
    void sendRemoteConfigurationToLocalSessions(const ControllerRemoteConfiguration& configuration) const;

    /// Covers every getter below, with the catalog's and the pairing controller's.
    const ChangeNotifier& changes() const { return changes_; }
    const HostIdentity& identity() const { return identity_; }
    const HostLinkStatus& status() const { return *link_.status; }
    const std::optional<ControllerCompatibilityIssue>& compatibilityIssue() const {
        return *link_.compatibilityIssue;
    }
    /// Absent while it does not listen.
    const std::optional<ListenerPorts>& ports() const { return *link_.ports; }
    const HostPermissions& permissions() const { return *permissions_; }
    const PairingController& pairing() const { return pairing_; }
    std::vector<PairedController> pairedControllers() const;
    bool isAnyControllerConnected() const { return !link_.connectedControllers->empty(); }
    bool isControllerConnected(const std::string& id) const {
        return link_.connectedControllers->contains(id);
    }
    std::string pairingSummary() const;
    ClientCatalog& catalog() { return catalog_; }

    void generatePairingCode();
    void forgetController(std::string controllerID);
    void refreshPermissions() { permissions_ = platform_.permissions(); }

private:
    void startClients();

    Platform platform_;
    HostIdentity identity_;
    HostFeatures features_;
    ChangeNotifier changes_;
    HostLinkState link_{changes_};
    Observable<HostPermissions> permissions_{changes_};

    HostSessionManager sessions_;
    ControllerInteractionLeaseManager leases_;
    RequestTracer tracer_;
    MacInteractionCoordinator macInteraction_;
    PairingController pairing_;
    HostClientAdapterRegistry clients_;
    RoutingContext context_;

    ClientCatalog catalog_{context_, changes_};
    SessionLifecycle lifecycle_;
    ControlListener listener_;
    HandshakeRoute handshake_{context_, features_, link_, lifecycle_, listener_, catalog_};
    RequestDispatcher dispatcher_{context_, features_, handshake_, catalog_};

    /// Empty unless it is started.
    std::vector<Subscription> activities_;
};

} // namespace velk
