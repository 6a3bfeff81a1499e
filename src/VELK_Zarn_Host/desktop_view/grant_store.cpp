#include "VELK_Zarn_Host/desktop_view/grant_store.hpp"

#include "VELK_Zarn_Host/desktop_view/video_tier.hpp"
#include "base/crypto.hpp"
#include "base/utility.hpp"
#include "connectivity/credential.hpp"
#include "connectivity/network_constants.hpp"
#include "wire/media_packet.hpp"

namespace velk {

std::optional<DesktopPreviewTerms> DesktopPreviewTerms::negotiate(const DesktopPreviewSessionRequest& request,
                                                                  std::int64_t featureVersion,
                                                                  bool h264Available) {
    using enum DesktopPreviewVideoTier;
    DesktopPreviewTerms terms{.codec = DesktopPreviewCodec::jpeg,
                              .maximumLongEdge = static_cast<int>(std::clamp<std::int64_t>(
                                  request.maximumLongEdge, 1, DesktopPreviewMediaLimits::maximumImageSide)),
                              .maximumFramesPerSecond = 1,
                              .featureVersion = featureVersion};

    if (h264Available && featureVersion >= 2 &&
        contains(request.supportedCodecs, DesktopPreviewCodec::h264) &&
        request.maximumFramesPerSecond >= settings(emergency).framesPerSecond) {
        const int fastest = settings(featureVersion == 2 ? legacy : fluid).framesPerSecond;
        terms.codec = DesktopPreviewCodec::h264;
        terms.mediaProtocolVersion = DesktopPreviewMediaLimits::videoProtocolVersion;
        terms.maximumFramesPerSecond =
            static_cast<int>(std::min<std::int64_t>(request.maximumFramesPerSecond, fastest));
    }
    return contains(request.supportedCodecs, terms.codec) ? std::optional(terms) : std::nullopt;
}

DesktopPreviewGrantRecord DesktopPreviewGrantStore::issue(const std::string& controllerID,
                                                          ControllerConnectionPath path,
                                                          DesktopPreviewTerms terms, Instant now) {
    std::erase_if(grants_, [&](const auto& entry) { return entry.second.expiresAt < now; });
    revoke(controllerID);
    const UUID sessionID = UUID::random();
    return grants_[sessionID] = {
               sessionID, ControllerCredential::generateSecret(), controllerID, path, now + lifetime, terms};
}

DesktopPreviewGrantStore::Consumption DesktopPreviewGrantStore::consume(const UUID& sessionID, ByteView token,
                                                                        std::string_view peerIdentity,
                                                                        ControllerConnectionPath route,
                                                                        Instant now) {
    auto spent = grants_.extract(sessionID);
    if (!spent)
        return DesktopPreviewFailureReason::invalidGrant;
    DesktopPreviewGrantRecord& grant = spent.mapped();
    if (now > grant.expiresAt)
        return DesktopPreviewFailureReason::expiredGrant;
    if (!constantTimeEqual(token, grant.token) ||
        peerIdentity != ControllerNetworkConstants::devicePSKIdentity(grant.controllerID) ||
        route != grant.connectionPath)
        return DesktopPreviewFailureReason::invalidGrant;
    return std::move(grant);
}

void DesktopPreviewGrantStore::revoke(const std::string& controllerID) {
    std::erase_if(grants_, [&](const auto& entry) { return entry.second.controllerID == controllerID; });
}

} // namespace velk
