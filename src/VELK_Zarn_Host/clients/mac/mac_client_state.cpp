#include "VELK_Zarn_Host/clients/mac/mac_client_state.hpp"

namespace velk {
namespace {

ClientResource resourceFor(const MacApplicationDescriptor& application, const MacStateSnapshot& mac,
                           const MacApplicationSourcesSnapshot& sources) {
    const std::string& id = application.bundleIdentifier;
    ClientResource resource{.id = id,
                            .title = application.displayName,
                            .subtitle = id,
                            .updatedAt = Date::distantPast(),
                            .phase = id == mac.activeBundleIdentifier ? ClientResourcePhase::active
                                                                      : ClientResourcePhase::idle,
                            .iconToken = application.iconToken};
    const auto notePosition = [&](const char* key, const std::vector<std::string>& list) {
        if (const auto found = std::ranges::find(list, id); found != list.end())
            resource.metadata[key] = std::to_string(found - list.begin());
    };
    notePosition(ClientResourceMetadataKey::applicationDockIndex, sources.dockBundleIdentifiers);
    notePosition(ClientResourceMetadataKey::applicationRecentIndex, sources.recentBundleIdentifiers);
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
    for (const MacApplicationDescriptor& application : catalog)
        state.resources.push_back(resourceFor(application, mac, sources));
    for (const ClientBehaviorState& behavior : {volumeState(mac), muteState(mac), keepAwakeState(keepAwake)})
        state.behaviorStates[behavior.behaviorID] = behavior;
    return state;
}

} // namespace velk
