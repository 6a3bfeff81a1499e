#pragma once

#include "VELK_Zarn_Host/core/host_client_adapter.hpp"

namespace velk {

/// The clients that run now, and the one place where the server hears from all of them.
class HostClientAdapterRegistry : Pinned {
public:
    using Adapter = std::shared_ptr<HostClientAdapter>;

    /// False, and nothing changes, when its identifier is taken. It does not start the adapter.
    bool add(Adapter adapter);
    /// Returns the adapter for the caller to stop. Nothing that it reports afterwards is heard.
    Adapter remove(const ClientID& id);

    /// Null when there is none.
    Adapter find(const ClientID& id) const;
    const std::map<ClientID, Adapter>& adapters() const { return adapters_; }

    /// Announces a change of the catalog. Custom clients are listed in it whether they run or not.
    void setInstalledManifests(std::vector<ClientManifest> manifests);
    const std::vector<ClientManifest>& installedManifests() const { return installedManifests_; }

    const Signal<ClientStateSnapshot, ClientManifest>& onState() const { return onState_; }
    const Signal<ClientActionResult>& onActionResult() const { return onActionResult_; }
    const Signal<ClientID>& onRemoval() const { return onRemoval_; }
    const Signal<>& onCatalogChange() const { return onCatalogChange_; }

private:
    std::map<ClientID, Adapter> adapters_;
    std::vector<ClientManifest> installedManifests_;
    Signal<ClientStateSnapshot, ClientManifest> onState_;
    Signal<ClientActionResult> onActionResult_;
    Signal<ClientID> onRemoval_;
    Signal<> onCatalogChange_;
    Lifetime lifetime_;
};

} // namespace velk
