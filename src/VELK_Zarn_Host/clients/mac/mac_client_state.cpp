#include "VELK_Zarn_Host/clients/mac/mac_client_state.hpp"

#include <unordered_map>

namespace velk {
namespace {

/// Each bundle identifier's place in a list, as decimal text; the first place of one listed twice.
using Positions = std::unordered_map<std::string_view, std::string>;

Positions positionsIn(const std::vector<std::string>& list) {
    Positions positions;
    positions.reserve(list.size());
    for (std::size_t index = 0; index < list.size(); ++index)
        positions.try_emplace(list[index], std::to_string(index));
    return positions;
}

ClientResource resourceFor(const MacApplicationDescriptor& application, const MacStateSnapshot& mac,
                           const Positions& dock, const Positions& recent) {
    const std::string& id = application.bundleIdentifier;
    ClientResource resource{.id = id,
                            .title = application.displayName,
                            .subtitle = id,
                            .updatedAt = Date::distantPast(),
                            .phase = id == mac.activeBundleIdentifier ? ClientResourcePhase::active
                                                                      : ClientResourcePhase::idle,
                            .iconToken = application.iconToken};
    const auto notePosition = [&](const char* key, const Positions& positions) {
        if (const auto found = positions.find(id); found != positions.end())
            resource.metadata[key] = found->second;
    };
    notePosition(ClientResourceMetadataKey::applicationDockIndex, dock);
    notePosition(ClientResourceMetadataKey::applicationRecentIndex, recent);
    return resource;
}

ClientBehaviorState volumeState(const MacStateSnapshot& mac) {
    ClientBehaviorState state{
        .behaviorID = "mac.systemVolume", .isAvailable = mac.volumeSupported, .range = ClosedRange{0, 1}};
    if (mac.volume) {
        // 0.58 × 100 is a hair under 58.
        constexpr double roundingError = 1e-9;
        state.value = *mac.volume;
        state.displayValue = std::to_string(static_cast<int>(*mac.volume * 100 + roundingError)) + "%";
    }
    return state;
}

ClientBehaviorState muteState(const MacStateSnapshot& mac) {
    return {.behaviorID = "mac.systemMute",
            .isAvailable = mac.muteSupported,
            .isActive = mac.isMuted == true,
            .value = mac.isMuted ? std::optional<ClientValue>(*mac.isMuted) : std::nullopt};
}

ClientBehaviorState keepAwakeState(MacKeepAwakeDuration active) {
    ClientBehaviorState state{.behaviorID = "mac.keepAwake",
                              .isActive = active != MacKeepAwakeDuration::off,
                              .displayValue = std::string(title(active)),
                              .selectedOptionID = std::to_string(rawValue(active))};
    for (const MacKeepAwakeDuration duration : allKeepAwakeDurations)
        state.options.push_back({.id = std::to_string(rawValue(duration)),
                                 .title = std::string(title(duration)),
                                 .isAvailable = true});
    return state;
}

} // namespace

ClientStateSnapshot macClientState(const MacStateSnapshot& mac,
                                   const std::vector<MacApplicationDescriptor>& catalog,
                                   const MacApplicationSourcesSnapshot& sources,
                                   MacKeepAwakeDuration keepAwake) {
    ClientStateSnapshot state{.clientID = ClientID::mac,
                              .servicePhase = ClientServicePhase::ready,
                              .detail = "Mac controls ready",
                              .selectedResourceID = mac.activeBundleIdentifier,
                              .mappingRevision = mac.sequence,
                              .sequence = mac.sequence};
    const Positions dock = positionsIn(sources.dockBundleIdentifiers);
    const Positions recent = positionsIn(sources.recentBundleIdentifiers);
    state.resources.reserve(catalog.size());
    for (const MacApplicationDescriptor& application : catalog)
        state.resources.push_back(resourceFor(application, mac, dock, recent));
    for (const ClientBehaviorState& behavior : {volumeState(mac), muteState(mac), keepAwakeState(keepAwake)})
        state.behaviorStates[behavior.behaviorID] = behavior;
    return state;
}

} // namespace velk
