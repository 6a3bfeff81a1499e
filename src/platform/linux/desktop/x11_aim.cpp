#include "platform/linux/desktop/x11_aim.hpp"

#include "platform/linux/x11/x11_windows.hpp"

namespace velk {

X11Aim::X11Aim(X11Connection& x11, AutomationTarget target) : x11_(x11), process_(target.processIdentifier) {
    if (process_)
        xcb_grab_server(x11_);
}

X11Aim::~X11Aim() {
    if (process_)
        xcb_ungrab_server(x11_);
    x11_.flush();
}

bool X11Aim::takeKeyboard() {
    if (!process_)
        return true;
    // A grab overrides the focus. It may be the target's own open menu, or else a screen lock.
    if (isKeyboardGrabbed())
        return hasFocus() && ownsTopmostPopup();

    for (auto windows = windowsOfProcess(x11_, *process_); !hasFocus(); windows.pop_back()) {
        if (windows.empty())
            return false;
        xcb_set_input_focus(x11_, XCB_INPUT_FOCUS_PARENT, windows.back(), XCB_CURRENT_TIME);
    }
    return true;
}

bool X11Aim::isUnder(std::int16_t x, std::int16_t y) {
    if (!process_)
        return true;
    for (xcb_window_t window = x11_.root();;) {
        const auto hit = x11_.reply(xcb_translate_coordinates_reply,
                                    xcb_translate_coordinates(x11_, x11_.root(), window, x, y));
        if (!hit || hit->child == XCB_NONE)
            return hit && ownerOf(x11_, window) == process_;
        window = hit->child;
    }
}

bool X11Aim::hasFocus() {
    const auto focus = x11_.reply(xcb_get_input_focus_reply, xcb_get_input_focus(x11_));
    return focus && ownerOf(x11_, focus->focus) == process_;
}

bool X11Aim::isKeyboardGrabbed() {
    // Grabbing for a hidden window always fails, and so disturbs nobody; the reason tells.
    const xcb_window_t probe = x11_.createHiddenWindow();
    const auto grab =
        x11_.reply(xcb_grab_keyboard_reply, xcb_grab_keyboard(x11_, false, probe, XCB_CURRENT_TIME,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    xcb_destroy_window(x11_, probe);
    return !grab || grab->status != XCB_GRAB_STATUS_NOT_VIEWABLE;
}

bool X11Aim::ownsTopmostPopup() {
    const auto tree = x11_.reply(xcb_query_tree_reply, xcb_query_tree(x11_, x11_.root()));
    for (int index = tree ? tree->children_len : 0; index-- > 0;) {
        const xcb_window_t window = xcb_query_tree_children(tree.get())[index];
        const auto attributes =
            x11_.reply(xcb_get_window_attributes_reply, xcb_get_window_attributes(x11_, window));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return attributes->override_redirect && ownerOf(x11_, window) == process_;
    }
    return false;
}

} // namespace velk
