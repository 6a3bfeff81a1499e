#pragma once

#include "base/bytes.hpp"
#include "base/describe.hpp"

namespace velk {

struct MacStateSnapshot {
    std::optional<std::string> activeBundleIdentifier;
    /// From 0 to 1.
    std::optional<double> volume;
    std::optional<bool> isMuted;
    bool volumeSupported = false;
    bool muteSupported = false;
    std::uint64_t sequence = 0;
    VELK_RECORD(MacStateSnapshot, activeBundleIdentifier, volume, isMuted, volumeSupported, muteSupported,
                sequence);
};

struct MacApplicationDescriptor {
    std::string bundleIdentifier;
    std::string displayName;
    std::string iconToken;
    bool isAvailable = false;
    VELK_RECORD(MacApplicationDescriptor, bundleIdentifier, displayName, iconToken, isAvailable);
};

struct MacApplicationIcon {
    std::string token;
    Bytes pngData;
    VELK_RECORD(MacApplicationIcon, token, pngData);
};

struct MacApplicationSourcesSnapshot {
    std::vector<std::string> dockBundleIdentifiers;
    std::vector<std::string> recentBundleIdentifiers;

    static MacApplicationSourcesSnapshot empty() { return {}; }

    VELK_RECORD(MacApplicationSourcesSnapshot, dockBundleIdentifiers, recentBundleIdentifiers);
};

namespace MacVolumeMath {

inline constexpr double step = 0.02;

/// The volume after `steps` steps, always from 0 to 1.
constexpr double volume(std::int64_t steps, double current) {
    const double target = current + static_cast<double>(steps) * step;
    return target >= 0 ? std::min(target, 1.0) : 0;
}

} // namespace MacVolumeMath

} // namespace velk
