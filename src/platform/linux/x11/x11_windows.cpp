#include "platform/linux/x11/x11_windows.hpp"

#include <xcb/res.h>

namespace velk {

std::vector<xcb_window_t> clientWindows(X11Connection& x11) {
    return x11.numberProperty(x11.root(), "_NET_CLIENT_LIST");
}

std::vector<xcb_window_t> windowsOfProcess(X11Connection& x11, ProcessID process) {
    auto windows = x11.numberProperty(x11.root(), "_NET_CLIENT_LIST_STACKING");
    std::erase_if(windows, [&](xcb_window_t window) { return ownerOf(x11, window) != process; });
    return windows;
}

std::optional<xcb_window_t> activeWindow(X11Connection& x11) {
    const auto active = x11.numberProperty(x11.root(), "_NET_ACTIVE_WINDOW");
    return active.empty() || active.front() == XCB_NONE ? std::nullopt : std::optional(active.front());
}

std::optional<ProcessID> ownerOf(X11Connection& x11, xcb_window_t window) {
    // A client of 0 would ask about all of them.
    if (window == XCB_NONE)
        return std::nullopt;
    // The server's word comes first: a sandboxed program does not know its identifier outside the sandbox.
    if (x11.has(xcb_res_id)) {
        const xcb_res_client_id_spec_t wanted{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        const auto found =
            x11.reply(xcb_res_query_client_ids_reply, xcb_res_query_client_ids(x11, 1, &wanted));
        if (found && found->num_ids > 0) {
            const auto* entry = xcb_res_query_client_ids_ids_iterator(found.get()).data;
            return static_cast<ProcessID>(*xcb_res_client_id_value_value(entry));
        }
    }
    const auto claimed = x11.numberProperty(window, "_NET_WM_PID");
    return claimed.empty() ? std::nullopt : std::optional(static_cast<ProcessID>(claimed.front()));
}

void activateWindow(X11Connection& x11, xcb_window_t window) {
    // A pager speaks for the user, so its requests are exempt from focus-stealing prevention.
    constexpr std::uint32_t fromPager = 2;
    x11.askWindowManager(window, "_NET_ACTIVE_WINDOW", {fromPager, XCB_CURRENT_TIME});
}

} // namespace velk
