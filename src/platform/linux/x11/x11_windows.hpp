#pragma once

#include "platform/linux/x11/x11_connection.hpp"
#include "platform/process_id.hpp"

namespace velk {

/// Applications' top-level windows, oldest first.
std::vector<xcb_window_t> clientWindows(X11Connection& x11);
/// From the bottom of the stack to the top.
std::vector<xcb_window_t> windowsOfProcess(X11Connection& x11, ProcessID process);
std::optional<xcb_window_t> activeWindow(X11Connection& x11);
/// The process that made the window.
std::optional<ProcessID> ownerOf(X11Connection& x11, xcb_window_t window);
/// Asks the window manager to show, raise and focus it.
void activateWindow(X11Connection& x11, xcb_window_t window);

} // namespace velk
