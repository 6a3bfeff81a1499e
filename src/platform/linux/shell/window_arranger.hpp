#pragma once

#include "platform/desktop_shell.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace velk {

/// Tiles, maximises, restores and minimises the focused window through its window manager.
class WindowArranger : Pinned {
public:
    WindowArranger(EventLoop& loop, X11Connection& x11) : loop_(loop), x11_(x11) {}

    bool perform(DesktopShell::WindowAction action);

private:
    /// A window with its decorations.
    struct Frame {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    struct Margins {
        int left = 0;
        int right = 0;
        int top = 0;
        int bottom = 0;
    };

    void tile(xcb_window_t window, bool toTheLeft);
    void putBack(xcb_window_t window);
    /// Keeps the frame that the user gave the window, until it is restored.
    void remember(xcb_window_t window);
    bool isMaximized(xcb_window_t window);
    /// A maximised window has another frame and other decorations, so `next` waits for the window manager.
    void unmaximizeThen(xcb_window_t window, std::function<void()> next);
    void setMaximized(xcb_window_t window, bool isMaximized);
    void place(xcb_window_t window, Frame frame);
    Margins decorationsOf(xcb_window_t window);
    std::optional<Frame> frameOf(xcb_window_t window);
    /// The monitor that the window is on, without the desktop's panels.
    Frame workAreaAround(Frame window);

    EventLoop& loop_;
    X11Connection& x11_;
    std::map<xcb_window_t, Frame> originalFrames_;
    Timer unmaximizing_;
};

} // namespace velk
