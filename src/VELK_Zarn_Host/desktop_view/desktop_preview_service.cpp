#include "VELK_Zarn_Host/desktop_view/desktop_preview_service.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using Codec = DesktopPreviewCodec;
using Mode = DesktopPreviewH264Mode;
using Status = DesktopPreviewMediaStatus;
using enum DesktopPreviewFailureReason;

/// A new mode costs every viewer a new decoder, so a running stream waits to see that it is worth it.
constexpr Duration modeUpgradeDelay = 10s;

std::optional<std::string> messageFor(DesktopPreviewFailureReason reason) {
    static const std::map<DesktopPreviewFailureReason, std::string> messages{
        {permissionRequired, "Allow Screen Recording in VELK Zarn Host"},
        {authenticationRequired, "Unlock the Mac to use Desktop View"},
        {sessionUnavailable, "The Mac desktop session is unavailable"},
        {displayUnavailable, "The main display is unavailable"},
    };
    const std::string* message = lookUp(messages, reason);
    return message ? std::optional(*message) : std::nullopt;
}

Status statusFor(DesktopPreviewFailureReason reason) {
    if (reason == permissionRequired)
        return Status::permissionRequired;
    return reason == authenticationRequired ? Status::authenticationRequired : Status::unavailable;
}

bool takesLowLatency(const DesktopPreviewSubscriber* subscriber) {
    return subscriber->terms.featureVersion >= 3 &&
           subscriber->terms.maximumFramesPerSecond >
               settings(DesktopPreviewVideoTier::legacy).framesPerSecond;
}

} // namespace

DesktopPreviewHostService::DesktopPreviewHostService(EventLoop& loop, SystemLog& log,
                                                     DesktopPreviewCaptureProviding& capture,
                                                     FailureReason sessionFailureReason)
    : loop_(loop),
      log_(log),
      captureSource_(capture),
      sessionFailureReason_(std::move(sessionFailureReason)),
      unadmitted_(loop, maximumUnadmitted, WaitingRoom::Eviction::oldestInHandshake) {}

std::optional<DesktopPreviewSessionGrant>
DesktopPreviewHostService::grantSession(const std::string& controllerID, ControllerConnectionPath path,
                                        std::int64_t featureVersion,
                                        const DesktopPreviewSessionRequest& request) {
    const auto terms = DesktopPreviewTerms::negotiate(request, featureVersion,
                                                      DesktopPreviewH264Encoder::probeAvailability());
    if (!terms)
        return std::nullopt;
    const DesktopPreviewGrantRecord record = grants_.issue(controllerID, path, *terms, loop_.now());
    return DesktopPreviewSessionGrant{.sessionID = record.sessionID,
                                      .oneUseToken = record.token,
                                      .expiresAt = loop_.date() + DesktopPreviewGrantStore::lifetime,
                                      .codec = terms->codec,
                                      .mediaProtocolVersion = terms->mediaProtocolVersion,
                                      .maximumLongEdge = terms->maximumLongEdge,
                                      .maximumFramesPerSecond = terms->maximumFramesPerSecond};
}

void DesktopPreviewHostService::adoptMediaConnection(std::unique_ptr<ControllerByteTransport> transport,
                                                     ControllerConnectionPath route) {
    std::string address = transport->peerAddress();
    auto owned = std::make_unique<Connection>(loop_, std::move(transport));
    Connection& connection = *owned;
    unadmitted_.enter(&connection, std::move(address),
                      [this, &connection] { dismiss(connection, std::nullopt); });
    connections_[&connection] = std::move(owned);

    connection.onFrameDropped = [this] { ++diagnostics_.backpressure; };
    connection.onVideoDelivery = [this, &connection](const auto& delivery) {
        recordVideoDelivery(connection, delivery);
    };
    connection.onVideoCapacityAvailable = [this, &connection] { handleVideoCapacityAvailable(connection); };
    connection.onPacket = [this, &connection, route](const auto& packet) {
        handleMediaPacket(packet, connection, route);
    };
    connection.onStateChange = [this, &connection](const TransportState& state) {
        if (state.phase == TransportState::Phase::ready)
            unadmitted_.handshaken(&connection);
        const bool isUsable =
            state.phase == TransportState::Phase::setup || state.phase == TransportState::Phase::ready;
        if (!isUsable && closing_.erase(&connection) == 0)
            removeSubscriber(connection, std::nullopt);
    };
    connection.start();
}

void DesktopPreviewHostService::disconnectController(const std::string& controllerID) {
    grants_.revoke(controllerID);
    if (const auto* subscriber = findBy(subscribers_, &DesktopPreviewSubscriber::controllerID, controllerID))
        removeSubscriber(*subscriber->connection, disconnected);
}

void DesktopPreviewHostService::handleMediaPacket(const DesktopPreviewMediaPacket& packet,
                                                  Connection& connection, ControllerConnectionPath route) {
    const DesktopPreviewSubscriber* subscriber = subscriberOf(connection);
    if (!subscriber) {
        const auto* hello = std::get_if<media_packet::Hello>(&packet);
        return hello ? admit(*hello, connection, route) : removeSubscriber(connection, invalidGrant);
    }
    if (std::holds_alternative<media_packet::Close>(packet)) {
        removeSubscriber(connection, std::nullopt);
    } else if (std::holds_alternative<media_packet::KeyFrameRequest>(packet) &&
               subscriber->terms.codec == Codec::h264) {
        ++diagnostics_.controllerKeyFrameRequests;
        h264_->requestKeyFrame();
    }
}

void DesktopPreviewHostService::admit(const media_packet::Hello& hello, Connection& connection,
                                      ControllerConnectionPath route) {
    unadmitted_.leave(&connection);
    const auto outcome = grants_.consume(hello.sessionID, hello.oneUseToken,
                                         connection.authenticatedIdentity(), route, loop_.now());
    if (const auto* reason = std::get_if<Reason>(&outcome))
        return removeSubscriber(connection, *reason);
    const auto& grant = std::get<DesktopPreviewGrantRecord>(outcome);
    if (hello.mediaProtocolVersion != grant.terms.mediaProtocolVersion)
        return removeSubscriber(connection, invalidGrant);
    connection.mediaProtocolVersion = grant.terms.mediaProtocolVersion;

    if (const auto* older = findBy(subscribers_, &DesktopPreviewSubscriber::controllerID, grant.controllerID))
        dismiss(*older->connection, disconnected);
    if (subscribers_.size() >= maximumSubscribers)
        return removeSubscriber(connection, sessionUnavailable);

    subscribers_.push_back({.controllerID = grant.controllerID,
                            .connection = &connection,
                            .terms = grant.terms,
                            .subscribedAt = loop_.now(),
                            .admission = ++admissions_});
    updateH264Mode();
    if (grant.terms.codec == Codec::h264)
        h264_->requestKeyFrame();
    log(fmt::format("Desktop preview subscriber accepted route={}", rawValue(grant.connectionPath)));
    connection.send(media_packet::Status{Status::preparing});
    startCaptureIfNeeded();
}

void DesktopPreviewHostService::recordVideoDelivery(Connection& connection,
                                                    const Connection::VideoDelivery& delivery) {
    diagnostics_.deliveryDurations.push_back(delivery.elapsed);
    diagnostics_.maximumFramesInFlight =
        std::max(diagnostics_.maximumFramesInFlight, delivery.framesInFlight);
    diagnostics_.maximumBytesInFlight = std::max(diagnostics_.maximumBytesInFlight, delivery.bytesInFlight);
    if (subscriberOf(connection) && h264_)
        h264_->recordDelivery(delivery.elapsed);
}

void DesktopPreviewHostService::handleVideoCapacityAvailable(Connection& connection) {
    if (DesktopPreviewSubscriber* subscriber = subscriberOf(connection); subscriber && h264_)
        h264_->handleCapacityAvailable(*subscriber);
}

void DesktopPreviewHostService::removeSubscriber(Connection& connection, std::optional<Reason> reason) {
    dismiss(connection, reason);
    updateH264Mode();
    if (subscribers_.empty())
        stopCapture();
}

void DesktopPreviewHostService::dismiss(Connection& connection, std::optional<Reason> reason) {
    unadmitted_.leave(&connection);
    subscribers_.remove_if(
        [&](const DesktopPreviewSubscriber& subscriber) { return subscriber.connection == &connection; });
    auto entry = connections_.extract(&connection);
    if (entry && reason) {
        closing_.insert(std::move(entry));
        connection.finish(reason);
    }
}

void DesktopPreviewHostService::failSession(Reason reason, const std::optional<std::string>& message) {
    log(fmt::format("Desktop preview failed reason={}", rawValue(reason)), SystemLog::Level::error);
    while (!connections_.empty()) {
        Connection& connection = *connections_.begin()->first;
        connection.send(media_packet::Status{statusFor(reason), message});
        removeSubscriber(connection, reason);
    }
}

void DesktopPreviewHostService::streamDidFail(Codec codec, const std::string& message) {
    for (const DesktopPreviewSubscriber* subscriber : subscribers(codec)) {
        subscriber->connection->send(media_packet::Status{Status::unavailable, message});
        removeSubscriber(*subscriber->connection, captureFailed);
    }
}

void DesktopPreviewHostService::broadcast(const media_packet::Status& status) {
    for (const DesktopPreviewSubscriber& subscriber : subscribers_)
        subscriber.connection->send(status);
}

std::vector<DesktopPreviewSubscriber*> DesktopPreviewHostService::subscribers(Codec codec) {
    std::vector<DesktopPreviewSubscriber*> found;
    for (DesktopPreviewSubscriber& subscriber : subscribers_) {
        if (subscriber.terms.codec == codec)
            found.push_back(&subscriber);
    }
    return found;
}

void DesktopPreviewHostService::startCaptureIfNeeded() {
    if (const auto reason = sessionFailureReason_())
        return failSession(*reason, messageFor(*reason));
    if (capture_)
        return broadcast({Status::live});
    if (capturing_)
        return;
    log(fmt::format("Desktop preview capture starting subscribers={}", subscribers_.size()));
    capturing_.emplace(loop_).spawn(startCapture());
}

Task<> DesktopPreviewHostService::startCapture() {
    const auto longEdgeOf = [](const DesktopPreviewSubscriber& subscriber) {
        return subscriber.terms.maximumLongEdge;
    };
    diagnostics_ = {.startedAt = loop_.now()};
    jpeg_.emplace(loop_, static_cast<MediaStreamOwner&>(*this), frameSequence_);
    // The one capture serves every viewer, and one who asks for video may come while it runs.
    const int longEdge = std::max(longEdgeOf(*std::ranges::min_element(subscribers_, {}, longEdgeOf)),
                                  DesktopPreviewH264Encoder::smallestLongEdge);
    try {
        capture_ = co_await captureSource_.start(
            longEdge, desiredCaptureFramesPerSecond(),
            {.onSample = [this](const auto& sample) { handleCapturedSample(sample); },
             .onFailure = [this](const auto& message) { failSession(captureFailed, message); }});
    } catch (const DesktopPreviewCaptureError& error) {
        co_return failSession(error.code() == DesktopPreviewCaptureFailure::permissionRequired
                                  ? permissionRequired
                                  : displayUnavailable,
                              error.what());
    } catch (const Error& error) {
        co_return failSession(captureFailed, error.what());
    }
    // Viewers may have come and gone meanwhile.
    capture_->updateFramesPerSecond(desiredCaptureFramesPerSecond());
    broadcast({Status::live});
}

void DesktopPreviewHostService::stopCapture() {
    capturing_.reset();
    capture_.reset();
    jpeg_.reset();
}

void DesktopPreviewHostService::handleCapturedSample(const DesktopPreviewCapturedSample& sample) {
    if (const auto reason = sessionFailureReason_())
        return failSession(*reason, reason == permissionRequired ? "Screen Recording permission was removed"
                                                                 : messageFor(*reason));
    if (h264_)
        h264_->handleSample(sample);
    jpeg_->handleSample(sample);
}

int DesktopPreviewHostService::desiredCaptureFramesPerSecond() const {
    if (!h264_)
        return 1;
    return settings(h264_->mode() == Mode::lowLatencyV3 ? DesktopPreviewVideoTier::fluid
                                                        : DesktopPreviewVideoTier::legacy)
        .framesPerSecond;
}

void DesktopPreviewHostService::updateH264Mode() {
    const auto viewers = subscribers(Codec::h264);
    if (viewers.empty() || !std::ranges::all_of(viewers, takesLowLatency)) {
        h264ModeUpgrade_.cancel();
        setH264Mode(viewers.empty() ? std::nullopt : std::optional(Mode::legacyV2));
    } else if (!capture_ || (h264_ && h264_->mode() == Mode::lowLatencyV3)) {
        setH264Mode(Mode::lowLatencyV3);
    } else if (!h264ModeUpgrade_) {
        setH264Mode(Mode::legacyV2);
        h264ModeUpgrade_ = loop_.after(modeUpgradeDelay, [this] { setH264Mode(Mode::lowLatencyV3); });
    }
}

void DesktopPreviewHostService::setH264Mode(std::optional<Mode> mode) {
    if (!mode) {
        h264_.reset();
    } else if (!h264_ || h264_->mode() != mode) {
        h264_.emplace(loop_, static_cast<MediaStreamOwner&>(*this), *mode);
        log(fmt::format("Desktop preview encoder mode={}", rawValue(*mode)));
    }
    if (capture_)
        capture_->updateFramesPerSecond(desiredCaptureFramesPerSecond());
}

void DesktopPreviewHostService::streamDidDeliver(Instant capturedAt) {
    if (capturedAt - diagnostics_.startedAt < MediaDiagnostics::period)
        return;
    const std::string_view codecs = !h264_ ? "jpeg" : subscribers(Codec::jpeg).empty() ? "h264" : "mixed";
    log(diagnostics_.summary(capturedAt, codecs, h264_ ? h264_->mode() : Mode::legacyV2,
                             h264_ ? h264_->tier() : DesktopPreviewVideoTier::legacy,
                             DesktopPreviewH264Encoder::probeAvailability()));
    diagnostics_ = {.startedAt = capturedAt};
}

void DesktopPreviewHostService::log(std::string_view line, SystemLog::Level level) {
    log_.write(level, "desktop-preview", line);
}

} // namespace velk
