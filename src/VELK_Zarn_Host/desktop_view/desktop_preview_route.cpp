#include "VELK_Zarn_Host/desktop_view/desktop_preview_route.hpp"

#include "connectivity/bonjour_advertisement.hpp"
#include "connectivity/network_constants.hpp"

namespace velk {
namespace {

using enum DesktopPreviewFailureReason;
using Readiness = HostInteractionReadiness;

/// A controller that has just paired may ask before the listeners have been restarted with its key.
constexpr Duration listenerPatience = 2s;

DesktopPreviewFailureReason reasonFor(MacInteractionFailure failure) {
    if (failure == MacInteractionFailure::authenticationTimedOut)
        return authenticationRequired;
    return failure == MacInteractionFailure::sessionUnavailable ? sessionUnavailable : displayUnavailable;
}

void refuse(HostSession& session, DesktopPreviewSessionFailure failure) {
    session.send(wire_payload::DesktopPreviewSessionFailure{std::move(failure)});
}

} // namespace

DesktopPreviewRoute::DesktopPreviewRoute(RoutingContext context, Platform platform)
    : context_(context),
      platform_(std::move(platform)),
      service_(context.loop, platform_.log, platform_.capture, [this] { return sessionFailureReason(); }) {}

void DesktopPreviewRoute::handle(const HostRequest& request, const DesktopPreviewSessionRequest& preview) {
    const HostSessionPointer& session = request.session;
    if (auto failure = reasonToRefuse(*session, preview))
        return refuse(*session, std::move(*failure));

    const auto outcome = context_.macInteraction.perform(
        {.requestID = request.id,
         .ownerID = session->deviceID,
         .kind = "desktop.preview",
         .execute = lifetime_.guard(
             [this, session, preview, work = request.work] { grant(session, preview, work); }),
         .fail = [session, work = request.work](MacInteractionFailure failure) {
             refuse(*session, {reasonFor(failure)});
         }});
    if (outcome.kind == MacInteractionCoordinator::Outcome::Kind::busy)
        refuse(*session, {sessionUnavailable, "The Mac is finishing another readiness request"});
}

std::optional<DesktopPreviewSessionFailure>
DesktopPreviewRoute::reasonToRefuse(const HostSession& session,
                                    const DesktopPreviewSessionRequest& preview) const {
    const std::int64_t version = session.featureVersion(ControllerFeatureID::desktopPreview);
    const bool sharesCodec = contains(preview.supportedCodecs, DesktopPreviewCodec::jpeg) ||
                             (version >= 2 && contains(preview.supportedCodecs, DesktopPreviewCodec::h264));
    if (version < 1 || !sharesCodec || preview.maximumLongEdge < 1 || preview.maximumFramesPerSecond < 1)
        return {{unsupported}};
    // As for a display that is off and cannot be woken.
    if (!platform_.hasDisplay())
        return {{displayUnavailable}};
    if (!platform_.screenRecordingGranted()) {
        // So that the settings show what the controller has just been told.
        platform_.refreshPermissions();
        return {{permissionRequired, "Allow Screen Recording in VELK Zarn Host"}};
    }
    if (context_.macInteraction.readiness() == Readiness::authenticationRequired)
        return {{authenticationRequired, "Unlock the Mac to view its screen"}};
    if (context_.macInteraction.readiness() == Readiness::sessionUnavailable)
        return {{sessionUnavailable}};
    return std::nullopt;
}

void DesktopPreviewRoute::grant(const HostSessionPointer& session,
                                const DesktopPreviewSessionRequest& preview, WorkBudget::Claim work) {
    // A grant that no connection can present would send the controller to a port that is closed.
    if (!session->isRemote() && !listener_) {
        const auto entry = waiting_.insert(waiting_.end(), {session, preview, std::move(work)});
        // Each has its own time: a later request does not prolong an earlier one's wait.
        entry->deadline = context_.loop.after(listenerPatience, [this, entry] {
            const auto alive = entry->session.lock();
            waiting_.erase(entry);
            if (alive)
                refuse(*alive, {sessionUnavailable});
        });
        return;
    }
    const std::int64_t version = session->featureVersion(ControllerFeatureID::desktopPreview);
    auto granted = session->authorized
                       ? service_.grantSession(session->deviceID, session->connectionPath, version, preview)
                       : std::nullopt;
    if (granted)
        session->send(wire_payload::DesktopPreviewSessionGrant{std::move(*granted)});
    else
        refuse(*session, {unsupported});
}

std::optional<DesktopPreviewFailureReason> DesktopPreviewRoute::sessionFailureReason() const {
    switch (context_.macInteraction.readiness()) {
    case Readiness::authenticationRequired:
        return authenticationRequired;
    case Readiness::sessionUnavailable:
        return sessionUnavailable;
    case Readiness::displayOff:
    case Readiness::waking:
        return displayUnavailable;
    case Readiness::ready:
        break;
    }
    if (!platform_.hasDisplay())
        return displayUnavailable;
    return platform_.screenRecordingGranted() ? std::nullopt : std::optional(permissionRequired);
}

std::optional<std::uint16_t> DesktopPreviewRoute::startListener(PreSharedKeySource keys) {
    listener_.reset();
    if (keys().empty())
        return std::nullopt;
    const BonjourHostAdvertisement advertisement{.hostID = context_.identity.helperID,
                                                 .softwareVersion = context_.identity.softwareVersion};
    try {
        listener_ = platform_.network.listen(
            {BonjourHostAdvertisement::instanceName(context_.identity.helperName),
             ControllerNetworkConstants::mediaServiceType(context_.info), advertisement.txtRecord()},
            std::move(keys), [this](auto transport) {
                service_.adoptMediaConnection(std::move(transport), ControllerConnectionPath::local);
            });
    } catch (const Error&) {
        return std::nullopt;
    }
    for (const Waiting& request : std::exchange(waiting_, {})) {
        if (const auto alive = request.session.lock(); alive && !alive->isClosed)
            grant(alive, request.preview, request.work);
    }
    return listener_->port();
}

} // namespace velk
