#include "wire/protocol_version.hpp"

namespace velk {

namespace ControllerProtocolVersion {

ControllerProtocolCompatibility compatibility(std::int64_t peerMajor, std::int64_t /*peerMinor*/,
                                              const std::optional<ControllerProtocolSupport>& peerSupport) {
    using enum ControllerProtocolCompatibility;
    if (negotiatedMajor(peerMajor, peerSupport))
        return compatible;
    const std::int64_t oldest = peerSupport ? peerSupport->minimumMajor : peerMajor;
    return oldest > maximumSupportedMajor ? localUpdateRequired : remoteUpdateRequired;
}

std::optional<std::int64_t> negotiatedMajor(std::int64_t peerMajor,
                                            const std::optional<ControllerProtocolSupport>& peerSupport) {
    return highestCommonMajor(minimumSupportedMajor, maximumSupportedMajor, peerMajor, peerSupport);
}

std::optional<std::int64_t> highestCommonMajor(std::int64_t localMinimum, std::int64_t localMaximum,
                                               std::int64_t peerMajor,
                                               const std::optional<ControllerProtocolSupport>& peerSupport) {
    const auto peer = peerSupport.value_or(ControllerProtocolSupport{peerMajor, peerMajor});
    const std::int64_t highest = std::min(peer.maximumMajor, localMaximum);
    return highest >= std::max(peer.minimumMajor, localMinimum) ? std::optional(highest) : std::nullopt;
}

} // namespace ControllerProtocolVersion

} // namespace velk
