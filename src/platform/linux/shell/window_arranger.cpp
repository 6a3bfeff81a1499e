#include "platform/linux/shell/window_arranger.hpp"

#include "platform/linux/x11/x11_windows.hpp"

#include <xcb/randr.h>

namespace velk {
namespace {

/// Window managers obey a pager where they would refuse an application.
constexpr std::uint32_t fromPager = 2;
constexpr std::uint32_t iconicState = 3;
constexpr Duration lookInterval = 25ms;
constexpr Duration windowManagerPatience = 2s;

bool hasStaticGravity(X11Connection& x11, xcb_window_t window) {
    constexpr std::uint32_t gravityFlag = 1 << 9;
    constexpr std::size_t gravityField = 17;
    const auto hints = x11.numberProperty(window, "WM_NORMAL_HINTS");
    return hints.size() > gravityField && (hints.front() & gravityFlag) &&
           hints[gravityField] == XCB_GRAVITY_STATIC;
}

} // namespace

bool WindowArranger::perform(DesktopShell::WindowAction action) {
    using enum DesktopShell::WindowAction;
    const auto window = activeWindow(x11_);
    if (!window)
        return false;
    std::erase_if(originalFrames_,
                  [open = clientWindows(x11_)](const auto& entry) { return !contains(open, entry.first); });
    unmaximizing_.cancel();

    switch (action) {
    case tileLeft:
    case tileRight:
        unmaximizeThen(*window, [=, this] { tile(*window, action == tileLeft); });
        break;
    case maximize:
        if (!isMaximized(*window))
            remember(*window);
        setMaximized(*window, true);
        break;
    case restore:
        unmaximizeThen(*window, [=, this] { putBack(*window); });
        break;
    case minimize:
        x11_.askWindowManager(*window, "WM_CHANGE_STATE", {iconicState});
        break;
    }
    return x11_.sync();
}

void WindowArranger::tile(xcb_window_t window, bool toTheLeft) {
    const auto frame = frameOf(window);
    if (!frame)
        return;
    remember(window);

    Frame half = workAreaAround(*frame);
    const int leftWidth = half.width / 2;
    half.x += toTheLeft ? 0 : leftWidth;
    half.width = toTheLeft ? leftWidth : half.width - leftWidth;
    place(window, half);
}

void WindowArranger::putBack(xcb_window_t window) {
    if (const auto saved = originalFrames_.extract(window))
        place(window, saved.mapped());
}

void WindowArranger::remember(xcb_window_t window) {
    if (const auto frame = frameOf(window))
        originalFrames_.try_emplace(window, *frame);
}

bool WindowArranger::isMaximized(xcb_window_t window) {
    const auto states = x11_.numberProperty(window, "_NET_WM_STATE");
    return contains(states, x11_.atom("_NET_WM_STATE_MAXIMIZED_HORZ")) ||
           contains(states, x11_.atom("_NET_WM_STATE_MAXIMIZED_VERT"));
}

void WindowArranger::unmaximizeThen(xcb_window_t window, std::function<void()> next) {
    // Also when it does not show as maximised: an earlier request may still be on its way.
    const bool wasMaximized = isMaximized(window);
    setMaximized(window, false);
    if (!wasMaximized)
        return next();

    const Instant deadline = loop_.now() + windowManagerPatience;
    // One look longer than the state lasts, which changes before the frame does.
    unmaximizing_ = loop_.every(lookInterval, [=, this, hasChanged = false]() mutable {
        if (!std::exchange(hasChanged, !isMaximized(window)) && loop_.now() < deadline)
            return;
        next();
        x11_.flush();
        unmaximizing_.cancel();
    });
}

void WindowArranger::setMaximized(xcb_window_t window, bool isMaximized) {
    x11_.askWindowManager(window, "_NET_WM_STATE",
                          {isMaximized, x11_.atom("_NET_WM_STATE_MAXIMIZED_HORZ"),
                           x11_.atom("_NET_WM_STATE_MAXIMIZED_VERT"), fromPager});
}

void WindowArranger::place(xcb_window_t window, Frame frame) {
    constexpr std::uint32_t positionAndSize = 0xF << 8;
    const Margins margins = decorationsOf(window);
    // In the window's own terms, or a window manager may shift it by its decorations the next time.
    const bool placesContent = hasStaticGravity(x11_, window);
    if (placesContent) {
        frame.x += margins.left;
        frame.y += margins.top;
    }
    const std::uint32_t gravity = placesContent ? XCB_GRAVITY_STATIC : XCB_GRAVITY_NORTH_WEST;
    const auto field = [](int value) { return static_cast<std::uint32_t>(value); };
    x11_.askWindowManager(window, "_NET_MOVERESIZE_WINDOW",
                          {gravity | positionAndSize | fromPager << 12, field(frame.x), field(frame.y),
                           field(std::max(1, frame.width - margins.left - margins.right)),
                           field(std::max(1, frame.height - margins.top - margins.bottom))});
}

WindowArranger::Margins WindowArranger::decorationsOf(xcb_window_t window) {
    const auto extents = x11_.numberProperty(window, "_NET_FRAME_EXTENTS");
    const auto side = [&](std::size_t index) {
        return extents.size() == 4 ? static_cast<std::uint16_t>(extents[index]) : 0;
    };
    return {side(0), side(1), side(2), side(3)};
}

std::optional<WindowArranger::Frame> WindowArranger::frameOf(xcb_window_t window) {
    const auto size = x11_.reply(xcb_get_geometry_reply, xcb_get_geometry(x11_, window));
    const auto origin = x11_.reply(xcb_translate_coordinates_reply,
                                   xcb_translate_coordinates(x11_, window, x11_.root(), 0, 0));
    if (!size || !origin)
        return std::nullopt;
    const Margins margins = decorationsOf(window);
    return Frame{origin->dst_x - margins.left, origin->dst_y - margins.top,
                 size->width + margins.left + margins.right, size->height + margins.top + margins.bottom};
}

WindowArranger::Frame WindowArranger::workAreaAround(Frame window) {
    Frame area = frameOf(x11_.root()).value_or(window);
    const auto clipTo = [&area](Frame bounds) {
        const int right = std::min(area.x + area.width, bounds.x + bounds.width);
        const int bottom = std::min(area.y + area.height, bounds.y + bounds.height);
        area.x = std::max(area.x, bounds.x);
        area.y = std::max(area.y, bounds.y);
        area.width = right - area.x;
        area.height = bottom - area.y;
    };

    if (const auto work = x11_.numberProperty(x11_.root(), "_NET_WORKAREA"); work.size() >= 4) {
        const auto number = [&](std::size_t index) { return int{static_cast<std::int16_t>(work[index])}; };
        clipTo({number(0), number(1), number(2), number(3)});
    }
    const auto monitors = x11_.has(xcb_randr_id) ? x11_.reply(xcb_randr_get_monitors_reply,
                                                              xcb_randr_get_monitors(x11_, x11_.root(), true))
                                                 : nullptr;
    if (!monitors)
        return area;
    const int middleX = window.x + window.width / 2;
    const int middleY = window.y + window.height / 2;
    for (auto each = xcb_randr_get_monitors_monitors_iterator(monitors.get()); each.rem > 0;
         xcb_randr_monitor_info_next(&each)) {
        const Frame monitor{each.data->x, each.data->y, each.data->width, each.data->height};
        if (middleX >= monitor.x && middleX < monitor.x + monitor.width && middleY >= monitor.y &&
            middleY < monitor.y + monitor.height)
            clipTo(monitor);
    }
    return area;
}

} // namespace velk
