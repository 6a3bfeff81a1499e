#include "support/viewer/painted_screen.hpp"

namespace velk::test {

PaintedScreen::PaintedScreen(EventLoop& loop) : loop_(loop), x11_(loop) {
    const std::uint32_t bypassesWindowManager = 1;
    xcb_create_window(x11_, XCB_COPY_FROM_PARENT, window_, x11_.root(), 0, 0, screen_.width_in_pixels,
                      screen_.height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &bypassesWindowManager);
    xcb_create_gc(x11_, brush_, window_, 0, nullptr);
    xcb_map_window(x11_, window_);
}

void PaintedScreen::fill(xcb_rectangle_t area, std::uint32_t colour) {
    xcb_change_gc(x11_, brush_, XCB_GC_FOREGROUND, &colour);
    xcb_poly_fill_rectangle(x11_, window_, brush_, 1, &area);
}

void PaintedScreen::paint(const Quarters& colours) {
    const std::uint16_t width = screen_.width_in_pixels / 2;
    const std::uint16_t height = screen_.height_in_pixels / 2;
    for (std::size_t index = 0; index < colours.size(); ++index)
        fill({std::int16_t(index % 2 * width), std::int16_t(index / 2 * height), width, height},
             colours[index]);
    x11_.sync();
}

Timer PaintedScreen::keepBusy() {
    return loop_.every(16ms, [this] {
        for (int count = 0; count < 100; ++count)
            fill({std::int16_t(random_() % screen_.width_in_pixels),
                  std::int16_t(random_() % screen_.height_in_pixels), 90, 60},
                 random_() & 0xFFFFFF);
        x11_.flush();
    });
}

bool PaintedScreen::shows(const DecodedPicture& picture, const Quarters& colours) {
    // Wide enough for either range and either matrix, and far less than two primary colours differ.
    constexpr double tolerance = 40;
    for (std::size_t index = 0; index < colours.size(); ++index) {
        const double red = colours[index] >> 16, green = colours[index] >> 8 & 0xFF,
                     blue = colours[index] & 0xFF;
        const double luma = 0.299 * red + 0.587 * green + 0.114 * blue;
        const auto [y, cb, cr] = picture.at(index % 2 == 0 ? 0.25 : 0.75, index < 2 ? 0.25 : 0.75);
        if (std::max({std::abs(y - luma), std::abs(cb - 128 - 0.564 * (blue - luma)),
                      std::abs(cr - 128 - 0.713 * (red - luma))}) > tolerance)
            return false;
    }
    return true;
}

} // namespace velk::test
