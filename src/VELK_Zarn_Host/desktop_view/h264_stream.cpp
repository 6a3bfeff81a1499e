#include "VELK_Zarn_Host/desktop_view/h264_stream.hpp"

namespace velk {
namespace {

using enum DesktopPreviewSubscriber::Synchronization;

constexpr Duration shortestKeyFrameInterval = 1s;
constexpr Duration longestKeyFrameInterval = 2s;
constexpr Duration adaptationWindow = 1s;
constexpr int maximumFramesInEncoder = 2;
/// Encoding an unchanged picture again sharpens it. After this many times, it would only cost power.
constexpr int repeatsUntilSharp = 8;
/// A media packet carries presentation times up to a day, so they start again, with a key frame, long before.
constexpr Duration presentationTimeSpan = 12h;
static_assert(presentationTimeSpan <
              std::chrono::microseconds(DesktopPreviewMediaLimits::maximumPresentationTime));

} // namespace

H264Stream::H264Stream(EventLoop& loop, MediaStreamOwner& owner, DesktopPreviewH264Mode mode)
    : loop_(loop),
      owner_(owner),
      mode_(mode),
      tier_(mode == DesktopPreviewH264Mode::legacyV2 ? DesktopPreviewVideoTier::legacy
                                                     : DesktopPreviewVideoTier::fluid),
      encoder_(std::make_shared<DesktopPreviewH264Encoder>(mode, loop)),
      windowStartedAt_(loop.now()),
      worker_(loop, {.count = 64, .bytes = 0}),
      encoding_(loop) {
    for (DesktopPreviewSubscriber* subscriber : subscribers()) {
        subscriber->synchronization = waitingForKeyFrame;
        subscriber->lastConfigurationID.reset();
    }
}

DesktopPreviewVideoTier H264Stream::ceiling() {
    if (mode_ == DesktopPreviewH264Mode::legacyV2)
        return DesktopPreviewVideoTier::legacy;
    auto lowest = DesktopPreviewVideoTier::fluid;
    for (const DesktopPreviewSubscriber* subscriber : subscribers())
        lowest = std::min(lowest, tierCeiling(subscriber->terms.maximumFramesPerSecond));
    return lowest;
}

void H264Stream::changeTier(DesktopPreviewVideoTier tier) {
    if (tier == tier_)
        return;
    tier_ = tier;
    adaptation_.noteTierChange(loop_.now());
    requestKeyFrame();
}

void H264Stream::requestKeyFrame() {
    forceNextKeyFrame_ |= loop_.now() >= keyFrameAllowedAt_;
}

void H264Stream::handleCapacityAvailable(DesktopPreviewSubscriber& subscriber) {
    if (subscriber.synchronization == live)
        return;
    subscriber.synchronization = waitingForKeyFrame;
    requestKeyFrame();
}

void H264Stream::handleSample(const DesktopPreviewCapturedSample& sample) {
    changeTier(std::min(tier_, ceiling()));

    const Instant now = sample.presentationTime;
    const bool isEarly =
        lastSample_ && now - lastSample_->presentationTime < 0.9 * settings(tier_).frameInterval();
    const bool allAreBlocked =
        std::ranges::all_of(subscribers(), [](auto* viewer) { return viewer->synchronization == blocked; });
    if (isEarly || allAreBlocked || framesInEncoder_ >= maximumFramesInEncoder) {
        ++owner_.diagnostics().captureSkips;
        return;
    }

    const bool restartsTime = timeOrigin_ && now - *timeOrigin_ >= presentationTimeSpan;
    const bool forceKeyFrame =
        restartsTime || ((forceNextKeyFrame_ || now >= keyFrameDueAt_) && now >= keyFrameAllowedAt_);
    if (!timeOrigin_ || restartsTime)
        timeOrigin_ = now;
    if (forceKeyFrame) {
        forceNextKeyFrame_ = false;
        keyFrameAllowedAt_ = now + shortestKeyFrameInterval;
    }
    if (forceKeyFrame || !lastSample_ || lastSample_->picture != sample.picture)
        repeats_ = 0;
    else if (repeats_ == repeatsUntilSharp)
        return;
    else
        ++repeats_;

    lastSample_ = sample;
    ++framesInEncoder_;
    // The origin of this sample's time: a later sample may restart it before this one's encode begins.
    encoding_.spawn(encodeAndDeliver(sample, forceKeyFrame, restartsTime, *timeOrigin_));
}

Task<> H264Stream::encodeAndDeliver(DesktopPreviewCapturedSample sample, bool forceKeyFrame,
                                    bool restartsTime, Instant timeOrigin) {
    DesktopPreviewH264Output output;
    try {
        output = co_await worker_.run([encoder = encoder_, sample, tier = tier_, forceKeyFrame, timeOrigin] {
            return encoder->encode(sample, tier, forceKeyFrame, timeOrigin);
        });
    } catch (const Error& error) {
        owner_.streamDidFail(DesktopPreviewCodec::h264, error.what());
        co_return;
    }
    --framesInEncoder_;
    deliver(std::move(output), sample.presentationTime, restartsTime);
    evaluateAdaptation(sample.presentationTime);
    owner_.streamDidDeliver(sample.presentationTime);
}

void H264Stream::deliver(DesktopPreviewH264Output output, Instant capturedAt, bool restartsTime) {
    const bool isKeyFrame = output.frame.isKeyFrame;
    // x264 writes parameter sets only with an IDR picture, so they never change under a viewer who is live.
    if (output.configuration)
        configuration_ = std::move(output.configuration);
    window_.encodeDurations.push_back(output.encodeDuration);
    owner_.diagnostics().noteEncodedFrame(output.frame.bytes.size(), output.encodeDuration);
    if (isKeyFrame) {
        ++owner_.diagnostics().keyFrames;
        keyFrameDueAt_ = capturedAt + longestKeyFrameInterval;
    }

    const DesktopPreviewMediaPacket accessUnit = media_packet::VideoAccessUnit{std::move(output.frame)};
    for (DesktopPreviewSubscriber* subscriber : subscribers()) {
        if (restartsTime)
            subscriber->lastConfigurationID.reset();
        ++subscriber->generatedFrames;
        if (capturedAt < subscriber->subscribedAt || !offer(*subscriber, accessUnit, isKeyFrame))
            ++subscriber->skippedFrames;
    }
}

bool H264Stream::offer(DesktopPreviewSubscriber& subscriber, const DesktopPreviewMediaPacket& accessUnit,
                       bool isKeyFrame) {
    const bool isWaiting = subscriber.synchronization == waitingForKeyFrame;
    if (subscriber.synchronization == blocked || (isWaiting && !isKeyFrame))
        return false;

    if (isKeyFrame && configuration_ && (isWaiting || subscriber.lastConfigurationID != configuration_->id)) {
        subscriber.connection->send(media_packet::VideoConfiguration{*configuration_});
        subscriber.lastConfigurationID = configuration_->id;
    }
    const bool isTaken = subscriber.connection->send(accessUnit);
    subscriber.synchronization = isTaken ? live : blocked;
    if (isTaken && isWaiting)
        ++owner_.diagnostics().resynchronizations;
    return isTaken;
}

void H264Stream::evaluateAdaptation(Instant now) {
    if (now - windowStartedAt_ < adaptationWindow)
        return;
    windowStartedAt_ = now;
    for (DesktopPreviewSubscriber* subscriber : subscribers()) {
        const double skipped = std::exchange(subscriber->skippedFrames, 0);
        window_.skipRatios.push_back(skipped / std::max(std::exchange(subscriber->generatedFrames, 0), 1));
    }
    changeTier(adaptation_.evaluate(std::exchange(window_, {}), tier_, ceiling(), now));
}

} // namespace velk
