#include "VELK_Zarn_Host/desktop_view/jpeg_stream.hpp"

#include "VELK_Zarn_Host/desktop_view/jpeg_encoder.hpp"
#include "base/background.hpp"

namespace velk {

void JPEGStream::handleSample(const DesktopPreviewCapturedSample& sample) {
    // A little under a second, so that a capture at one frame a second loses none to jitter.
    constexpr Duration shortestInterval = 950ms;
    if (!encoding_.isEmpty() || sample.presentationTime < nextSampleAt_ ||
        owner_.subscribers(DesktopPreviewCodec::jpeg).empty())
        return;
    nextSampleAt_ = sample.presentationTime + shortestInterval;
    encoding_.spawn(encodeAndDeliver(sample));
}

Task<> JPEGStream::encodeAndDeliver(DesktopPreviewCapturedSample sample) {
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
        if (subscriber->subscribedAt <= startedAt)
            subscriber->connection->send(packet);
    }
    owner_.streamDidDeliver(sample.presentationTime);
}

} // namespace velk
