#pragma once

#include "VELK_Zarn_Host/core/routing/routing_context.hpp"
#include "VELK_Zarn_Host/server/tested_configuration_catalog.hpp"

namespace velk {

/// Tells controllers which clients exist, in which order the board shows them, and what state each is in.
class ClientCatalog : Pinned {
public:
    ClientCatalog(RoutingContext context, ChangeNotifier& changes);

    /// By name. Custom clients that are installed but not running are among them.
    std::vector<ClientManifest> manifests() const;
    std::optional<ClientManifest> manifest(const ClientID& id) const;
    bool contains(const ClientID& id) const;
    /// One for each manifest, in the same order.
    std::vector<ClientStateSnapshot> states() const;
    /// The client's state as it last published it, made fit to send and encoded once for every session and
    /// refresh that it goes to until the next.
    ClientStateSnapshot sendableState(const HostClientAdapter& adapter) const;

    const ControllerClientConfiguration& configuration() const { return *configuration_; }
    /// A change made on the host. Its revision is ignored: the stored one advances.
    void updateConfiguration(ControllerClientConfiguration edited);
    /// A controller's revision may be at most this far above the held one: beyond any real run of edits, and
    /// a peer that jumped to the last revision would leave no newer one for anybody's next edit.
    static constexpr std::uint64_t largestRevisionStep = std::uint64_t{1} << 32;

    /// A controller's, which counts only if its revision is newer.
    void applyConfiguration(const ControllerClientConfiguration& received);

    /// The catalog, the configuration and every state.
    void sendTo(HostSession& session) const;

private:
    void catalogChanged();
    void reconcileConfiguration(const std::vector<ClientManifest>& catalog);
    void adopt(ControllerClientConfiguration configuration);

    RoutingContext context_;
    ChangeNotifier& changes_;
    TestedClientConfigurationCatalog tested_ = TestedClientConfigurationCatalog::shipped();
    Observable<ControllerClientConfiguration> configuration_;
    /// By client. A copy shares the encoding.
    mutable std::map<ClientID, ClientStateSnapshot> sendableStates_;
    Subscription catalogChanges_;
    Subscription removals_;
    Subscription stateChanges_;
};

} // namespace velk
