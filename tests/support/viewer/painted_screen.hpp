#pragma once

#include "platform/linux/x11/x11_connection.hpp"
#include "support/viewer/viewer.hpp"

#include <random>

namespace velk::test {

/// A window that covers the private desktop's screen.
class PaintedScreen : Pinned {
public:
    /// 0xRRGGBB for the top left, top right, bottom left and bottom right quarter.
    using Quarters = std::array<std::uint32_t, 4>;

    explicit PaintedScreen(EventLoop& loop);

    void paint(const Quarters& colours);
    /// Keeps scattering rectangles, sixty times a second.
    [[nodiscard]] Timer keepBusy();

    static bool shows(const DecodedPicture& picture, const Quarters& colours);

private:
    void fill(xcb_rectangle_t area, std::uint32_t colour);

    EventLoop& loop_;
    X11Connection x11_;
    const xcb_screen_t& screen_ = *xcb_setup_roots_iterator(xcb_get_setup(x11_)).data;
    xcb_window_t window_ = xcb_generate_id(x11_);
    xcb_gcontext_t brush_ = xcb_generate_id(x11_);
    std::minstd_rand random_;
};

} // namespace velk::test
