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

    /// Settles for what it has, and says it is incomplete, when the owner stops answering or the copy reaches
    /// its bounds in bytes or time (`PasteboardSnapshot`). A type larger than what is left is left out.
    Task<PasteboardSnapshot> readAll();

private:
    struct Property {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 0;
        std::string bytes;
        /// It holds more than was taken.
        bool isCut = false;
    };

    /// Absent when the value is larger than `limit`.
    Task<std::optional<Property>> read(xcb_atom_t target, std::size_t limit);
    Property takeProperty(std::size_t limit);
    Task<> nextAnswer();
    /// Leaves an owner that is still sending with a window nobody reads.
    void replaceWindow();
    void handle(const xcb_generic_event_t& event);

    X11Connection& x11_;
    xcb_atom_t selection_;
    xcb_atom_t property_;
    xcb_window_t window_;
    bool expectsPieces_ = false;
    Instant deadline_{};
    Promise<> answered_;
    Subscription events_;
};

} // namespace velk
