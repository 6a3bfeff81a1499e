#pragma once

#include "base/promise.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "platform/pasteboard.hpp"

namespace velk {

/// Copies a selection from its owner, through a window of its own so that a late answer cannot reach the
/// next reader.
class X11SelectionReader : Pinned {
public:
    X11SelectionReader(X11Connection& x11, xcb_atom_t selection);
    ~X11SelectionReader();

    /// Settles for what it has when the owner stops answering.
    Task<PasteboardSnapshot::Item> readAll();

private:
    struct Property {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 0;
        std::string bytes;
    };

    Task<Property> read(xcb_atom_t target);
    Property takeProperty();
    Task<> nextAnswer();
    void handle(const xcb_generic_event_t& event);

    X11Connection& x11_;
    xcb_atom_t selection_;
    xcb_atom_t property_;
    xcb_window_t window_;
    bool expectsPieces_ = false;
    Promise<> answered_;
    Subscription events_;
};

} // namespace velk
