#pragma once

#include "platform/screen_capture.hpp"

namespace velk {

struct EncodedJPEG {
    Bytes bytes;
    Picture::Size size;
};

/// Lowers the quality, and then the size, until the image takes at most `maximumBytes`. Blocks; throws
/// `DesktopPreviewCaptureError`.
EncodedJPEG encodeJPEG(const Picture& picture, std::size_t maximumBytes);

} // namespace velk
