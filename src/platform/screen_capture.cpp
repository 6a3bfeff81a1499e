#include "platform/screen_capture.hpp"

namespace velk {

Picture::Size captureSize(Picture::Size display, int longEdge) {
    const double shortSide = std::min(display.width, display.height);
    const double scale =
        std::min(std::max(static_cast<double>(longEdge) / std::max(display.width, display.height),
                          smallestCaptureSide / shortSide),
                 1.0);
    const auto scaled = [&](int side) { return std::max(1, static_cast<int>(std::lround(scale * side))); };
    return {scaled(display.width), scaled(display.height)};
}

std::string_view errorDescription(DesktopPreviewCaptureFailure failure) {
    switch (failure) {
    case DesktopPreviewCaptureFailure::permissionRequired:
        return "Allow Screen Recording in VELK Zarn Host";
    case DesktopPreviewCaptureFailure::displayUnavailable:
        return "The main display is unavailable";
    case DesktopPreviewCaptureFailure::encodingFailed:
        return "The screen could not be encoded";
    }
    return {};
}

} // namespace velk
