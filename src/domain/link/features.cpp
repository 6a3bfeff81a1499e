#include "domain/link/features.hpp"

#include "base/utility.hpp"

namespace velk {
namespace {

constexpr std::int64_t firstMajorWithFeatures = 37;

const ControllerFeatureSupport* hostSupport(const ControllerFeatureID& feature) {
    return findBy(ControllerProtocolFeatures::supported(), &ControllerFeatureSupport::id, feature);
}

} // namespace

const std::vector<ControllerFeatureSupport>& ControllerProtocolFeatures::supported() {
    static const std::vector<ControllerFeatureSupport> features{
        {ControllerFeatureID::remoteFaroam, 1, 1},
        {ControllerFeatureID::desktopPreview, 1, 3},
        {ControllerFeatureID::remoteInput, 1, 1},
    };
    return features;
}

std::int64_t ControllerProtocolFeatures::minimumProtocolMajor(const ControllerFeatureID& feature) {
    return hostSupport(feature) ? firstMajorWithFeatures : std::numeric_limits<std::int64_t>::max();
}

NegotiatedFeatures ControllerProtocolFeatures::negotiate(
    const std::optional<std::vector<ControllerFeatureSupport>>& peerFeatures, std::int64_t protocolMajor) {
    NegotiatedFeatures features;
    if (!peerFeatures)
        return features;
    for (const ControllerFeatureSupport& peer : *peerFeatures) {
        const ControllerFeatureSupport* host = hostSupport(peer.id);
        if (!host || protocolMajor < minimumProtocolMajor(peer.id))
            continue;
        const std::int64_t highest = std::min(peer.maximumVersion, host->maximumVersion);
        if (highest >= std::max(peer.minimumVersion, host->minimumVersion))
            features[peer.id] = highest;
    }
    return features;
}

} // namespace velk
