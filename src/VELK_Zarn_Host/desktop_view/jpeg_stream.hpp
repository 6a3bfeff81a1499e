#pragma once

#include "VELK_Zarn_Host/desktop_view/media_stream.hpp"
#include "platform/screen_capture.hpp"

#include <set>

namespace velk {

/// About one still image a second, for the viewers that cannot take H.264. Lives as long as the capture does.
class JPEGStream : Pinned {
public:
    /// `sequence` numbers the frames of all captures.
    JPEGStream(EventLoop& loop, MediaStreamOwner& owner, std::uint64_t& sequence)
        : owner_(owner), sequence_(sequence), encoding_(loop) {}

    void handleSample(const DesktopPreviewCapturedSample& sample);

private:
    /// To the `viewers` who were watching when the sample came, by their admission.
    Task<> encodeAndDeliver(DesktopPreviewCapturedSample sample, std::set<std::uint64_t> viewers);

    MediaStreamOwner& owner_;
    std::uint64_t& sequence_;
    Instant nextSampleAt_;
    TaskScope encoding_;
};

} // namespace velk
