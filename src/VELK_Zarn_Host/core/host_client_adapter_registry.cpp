#include "VELK_Zarn_Host/core/host_client_adapter_registry.hpp"

namespace velk {

bool HostClientAdapterRegistry::add(Adapter adapter) {
    if (!adapters_.emplace(adapter->manifest().id, adapter).second)
        return false;
    adapter->onState = lifetime_.guard([this, &added = *adapter](const ClientStateSnapshot& state) {
        onState_.emit(state, added.manifest());
    });
    adapter->onActionResult =
        lifetime_.guard([this](const ClientActionResult& result) { onActionResult_.emit(result); });
    return true;
}

HostClientAdapterRegistry::Adapter HostClientAdapterRegistry::remove(const ClientID& id) {
    const auto entry = adapters_.extract(id);
    if (!entry)
        return nullptr;
    entry.mapped()->onState = nullptr;
    entry.mapped()->onActionResult = nullptr;
    onRemoval_.emit(entry.key());
    return entry.mapped();
}

HostClientAdapterRegistry::Adapter HostClientAdapterRegistry::find(const ClientID& id) const {
    const Adapter* adapter = lookUp(adapters_, id);
    return adapter ? *adapter : nullptr;
}

void HostClientAdapterRegistry::setInstalledManifests(std::vector<ClientManifest> manifests) {
    installedManifests_ = std::move(manifests);
    onCatalogChange_.emit();
}

} // namespace velk
