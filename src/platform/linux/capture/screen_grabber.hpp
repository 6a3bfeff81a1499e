#pragma once

#include "platform/screen_capture.hpp"

#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace velk {

/// Takes pictures of the main display, and does next to nothing while neither it nor the pointer changes.
/// Blocks; one thread at a time. Throws `DesktopPreviewCaptureError` or `Error`.
class ScreenGrabber : Pinned {
public:
    explicit ScreenGrabber(int longEdge);
    ~ScreenGrabber();

    std::shared_ptr<const Picture> grab();

private:
    class SharedImage;

    /// Premultiplied ARGB, as X and libyuv both lay it out.
    struct Bitmap {
        Picture::Size size;
        std::vector<std::uint32_t> pixels;

        std::uint8_t* at(int x, int y) {
            return reinterpret_cast<std::uint8_t*>(pixels.data() + (y * size.width + x));
        }
        int stride() const { return 4 * size.width; }
        void resize(Picture::Size to);
    };

    xcb_connection_t* x() const { return connection_.get(); }
    void subscribeToChanges();
    void takeEvents();
    void measureDisplay();
    void readScreen();
    void readPointerShape();
    /// Where the corner of the pointer's image is in the output.
    xcb_point_t readPointerPosition();
    std::shared_ptr<const Picture> compose();

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_damage_damage_t damage_ = XCB_NONE;
    xcb_rectangle_t display_{};
    std::unique_ptr<SharedImage> image_;

    bool displayChanged_ = false;
    bool screenChanged_ = true;
    bool pointerShapeChanged_ = true;

    // At the output's scale. The pointer is kept apart, so that moving it needs no new read of the screen.
    Bitmap screen_;
    Bitmap pointer_;
    xcb_point_t hotSpot_{};
    xcb_point_t pointerPosition_{};
    std::shared_ptr<const Picture> picture_;
};

} // namespace velk
