#include "domain/controller/host_registry.hpp"

#include "base/utility.hpp"

namespace velk {

std::optional<PairedHost> HostRegistry::activeHost() const {
    const PairedHost* host = activeHostID ? findBy(pairedHosts, &PairedHost::id, *activeHostID) : nullptr;
    return host ? std::optional(*host) : std::nullopt;
}

void HostRegistry::upsert(PairedHost host) {
    PairedHost* stored = findBy(pairedHosts, &PairedHost::id, host.id);
    if (!stored) {
        pairedHosts.push_back(std::move(host));
        return;
    }
    stored->name = std::move(host.name);
    if (host.remoteConfiguration)
        stored->remoteConfiguration = std::move(host.remoteConfiguration);
}

bool HostRegistry::activate(const std::string& hostID) {
    if (!findBy(pairedHosts, &PairedHost::id, hostID))
        return false;
    activeHostID = hostID;
    return true;
}

void HostRegistry::remove(std::string hostID) {
    std::erase_if(pairedHosts, [&](const PairedHost& host) { return host.id == hostID; });
    if (activeHostID == hostID)
        activeHostID.reset();
}

void HostRegistry::normalize() {
    version = currentVersion;
    std::set<std::string> seen;
    std::erase_if(pairedHosts,
                  [&](const PairedHost& host) { return host.id.empty() || !seen.insert(host.id).second; });
    if (!activeHost())
        activeHostID.reset();
}

bool HostConnectionState::isDiscovered(const std::string& hostID) const {
    return findBy(discoveredHosts, &DiscoveredHost::id, hostID) != nullptr;
}

} // namespace velk
