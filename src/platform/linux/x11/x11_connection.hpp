#pragma once

#include "base/event_loop.hpp"

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <map>
#include <optional>

namespace velk {

struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

/// Null when the request failed.
template <typename Reply>
using X11Reply = std::unique_ptr<Reply, FreeMemory>;

/// A connection to `$DISPLAY` whose events the loop delivers. Without a display, or once it is lost, every
/// request simply fails. Main thread.
class X11Connection : Pinned {
public:
    explicit X11Connection(EventLoop& loop);
    ~X11Connection();

    /// Whether the server that `$DISPLAY` names answers. Any thread.
    static bool isDisplayReachable();

    bool isOpen() const { return xcb_connection_has_error(connection_) == 0; }
    /// So that it can be passed to XCB's functions as it is.
    operator xcb_connection_t*() const { return connection_; }
    xcb_window_t root() const { return root_; }
    /// Ask first: a request to a missing extension ends the connection.
    bool has(xcb_extension_t& extension) const;

    /// `x11.reply(xcb_get_input_focus_reply, xcb_get_input_focus(x11))`
    template <typename Reply, typename Cookie>
    X11Reply<Reply> reply(Reply* (*await)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) {
        dispatchSoon();
        xcb_generic_error_t* error = nullptr;
        X11Reply<Reply> result(await(connection_, cookie, &error));
        std::free(error);
        return result;
    }
    /// For a "…_checked" request.
    bool succeeded(xcb_void_cookie_t cookie);
    /// Waits until the server has done all that was asked so far.
    bool sync();
    void flush();

    xcb_atom_t atom(std::string_view name);
    std::string atomName(xcb_atom_t atom);

    /// Empty when the property is missing or has another format.
    std::string textProperty(xcb_window_t window, std::string_view name);
    std::vector<std::uint32_t> numberProperty(xcb_window_t window, std::string_view name);
    /// An EWMH request about a window.
    void askWindowManager(xcb_window_t window, std::string_view request,
                          std::array<std::uint32_t, 5> arguments);

    /// An unmapped window that reports changes of its properties.
    xcb_window_t createHiddenWindow();
    /// Replaces what this connection hears about a window.
    void selectEvents(xcb_window_t window, std::uint32_t mask);

    const Signal<xcb_generic_event_t>& events() const { return events_; }
    /// Delivers the events that have arrived, without waiting for the loop to do so.
    void dispatchEvents();

private:
    std::string property(xcb_window_t window, std::string_view name, std::uint8_t format);
    /// Any exchange may take events off the socket, and the loop would then never see it readable.
    void dispatchSoon();

    EventLoop& loop_;
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    std::map<std::string, xcb_atom_t, std::less<>> atoms_;
    Signal<xcb_generic_event_t> events_;
    bool isDispatchPending_ = false;
    Subscription readable_;
    Lifetime lifetime_;
};

/// The event, if it has this type.
template <typename Event>
const Event* eventAs(const xcb_generic_event_t& event, int type) {
    constexpr int sentByClient = 0x80;
    return (event.response_type & ~sentByClient) == type ? reinterpret_cast<const Event*>(&event) : nullptr;
}

} // namespace velk
