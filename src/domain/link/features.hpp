#pragma once

#include "base/describe.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velk {

/// An optional part of the protocol. Peers may name features that the host does not know.
struct ControllerFeatureID {
    std::string rawValue;

    static const ControllerFeatureID remoteFaroam, desktopPreview, remoteInput;

    VELK_WRAPPER(ControllerFeatureID);
};

inline const ControllerFeatureID ControllerFeatureID::remoteFaroam{"remoteFaroam"};
inline const ControllerFeatureID ControllerFeatureID::desktopPreview{"desktopPreview"};
inline const ControllerFeatureID ControllerFeatureID::remoteInput{"remoteInput"};

struct ControllerFeatureSupport {
    ControllerFeatureID id;
    std::int64_t minimumVersion = 0;
    std::int64_t maximumVersion = 0;
    VELK_RECORD(ControllerFeatureSupport, id, minimumVersion, maximumVersion);
};

/// The features that a connection uses, each with the highest version that both sides speak.
using NegotiatedFeatures = std::map<ControllerFeatureID, std::int64_t>;

namespace ControllerProtocolFeatures {

const std::vector<ControllerFeatureSupport>& supported();
/// For an unknown feature, a major that no peer reaches.
std::int64_t minimumProtocolMajor(const ControllerFeatureID& feature);
NegotiatedFeatures negotiate(const std::optional<std::vector<ControllerFeatureSupport>>& peerFeatures,
                             std::int64_t protocolMajor);

} // namespace ControllerProtocolFeatures

} // namespace velk
