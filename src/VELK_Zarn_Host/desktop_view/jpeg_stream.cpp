#include "VELK_Zarn_Host/desktop_view/jpeg_stream.hpp"

#include "VELK_Zarn_Host/desktop_view/jpeg_encoder.hpp"
#include "base/background.hpp"

namespace velk {

void JPEGStream::handleSample(const DesktopPreviewCapturedSample& sample) {
    // A little under a second, so that a capture at one frame a second loses none to jitter.
    constexpr Duration shortestInterval = 950ms;
    const auto watching = owner_.subscribers(DesktopPreviewCodec::jpeg);
    if (!encoding_.isEmpty() || sample.presentationTime < nextSampleAt_ || watching.empty())
        return;
    nextSampleAt_ = sample.presentationTime + shortestInterval;
    // Taken now: the encode starts a turn later, and whoever is admitted meanwhile was not yet watching.
    std::set<std::uint64_t> viewers;
    for (const DesktopPreviewSubscriber* subscriber : watching)
        viewers.insert(subscriber->admission);
    encoding_.spawn(encodeAndDeliver(sample, std::move(viewers)));
}

Task<> JPEGStream::encodeAndDeliver(DesktopPreviewCapturedSample sample, std::set<std::uint64_t> viewers) {
    const Instant startedAt = this_task::loop().now();
    EncodedJPEG image;
    try {
        image = co_await offMain([picture = sample.picture] {
            return encodeJPEG(*picture, DesktopPreviewMediaLimits::maximumFrameBytes);
        });
    } catch (const Error&) {
        owner_.streamDidFail(DesktopPreviewCodec::jpeg, "JPEG encoding failed");
        co_return;
    }

    owner_.diagnostics().noteEncodedFrame(image.bytes.size(), this_task::loop().now() - startedAt);
    const DesktopPreviewMediaPacket packet = media_packet::Frame{.sequence = ++sequence_,
                                                                 .capturedAt = sample.capturedAt,
                                                                 .width = image.size.width,
                                                                 .height = image.size.height,
                                                                 .codec = DesktopPreviewCodec::jpeg,
                                                                 .bytes = std::move(image.bytes)};
    for (const DesktopPreviewSubscriber* subscriber : owner_.subscribers(DesktopPreviewCodec::jpeg)) {
        if (viewers.contains(subscriber->admission))
            subscriber->connection->send(packet);
    }
    owner_.streamDidDeliver(sample.presentationTime);
}

} // namespace velk
