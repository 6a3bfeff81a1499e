#pragma once

#include "platform/screen_capture.hpp"

namespace velk {

/// Each stream has a thread and a connection to the X server of its own.
class X11ScreenCapture final : public DesktopPreviewCaptureProviding {
public:
    Task<std::unique_ptr<ScreenCaptureStream>> start(int longEdge, int framesPerSecond, Sink sink) override;
};

} // namespace velk
