#pragma once

#include "base/bytes.hpp"
#include "base/task.hpp"

namespace velk {

/// 8-bit Y'CbCr 4:2:0 in three unpadded planes, BT.601 video range.
struct Picture {
    struct Size {
        int width = 0;
        int height = 0;

        friend bool operator==(Size, Size) = default;
    };

    explicit Picture(Size size)
        : size(size),
          y(static_cast<std::size_t>(size.width * size.height)),
          u(static_cast<std::size_t>(chromaWidth() * ((size.height + 1) / 2))),
          v(u.size()) {}

    int chromaWidth() const { return (size.width + 1) / 2; }

    Size size;
    Bytes y;
    Bytes u;
    Bytes v;
};

/// The video encoder takes no picture narrower than this, which its chroma halves.
inline constexpr int smallestCaptureSide = 2;

/// The size at which a display is captured: its own, unless that exceeds `longEdge`. A display many times
/// wider than high keeps `smallestCaptureSide` on its short side, and exceeds `longEdge` if need be.
Picture::Size captureSize(Picture::Size display, int longEdge);

struct DesktopPreviewCapturedSample {
    Date capturedAt;
    Instant presentationTime;
    /// The same object as in the sample before, when nothing on the screen has changed.
    std::shared_ptr<const Picture> picture;
};

enum class DesktopPreviewCaptureFailure { permissionRequired, displayUnavailable, encodingFailed };

std::string_view errorDescription(DesktopPreviewCaptureFailure failure);
using DesktopPreviewCaptureError = CodedError<DesktopPreviewCaptureFailure>;

/// The screen is captured for as long as this exists, and no callback comes after it.
class ScreenCaptureStream : Pinned {
public:
    virtual ~ScreenCaptureStream() = default;

    /// From 1 to 30.
    virtual void updateFramesPerSecond(int framesPerSecond) = 0;
};

/// The main display, with the pointer drawn in.
class DesktopPreviewCaptureProviding : Pinned {
public:
    /// Called on the main thread. Either may destroy the stream.
    struct Sink {
        std::function<void(const DesktopPreviewCapturedSample&)> onSample;
        /// The capture has stopped by itself.
        std::function<void(const std::string& message)> onFailure;
    };

    virtual ~DesktopPreviewCaptureProviding() = default;

    /// Throws `DesktopPreviewCaptureError`, or an `Error` of the platform's.
    virtual Task<std::unique_ptr<ScreenCaptureStream>> start(int longEdge, int framesPerSecond,
                                                             Sink sink) = 0;
};

} // namespace velk
