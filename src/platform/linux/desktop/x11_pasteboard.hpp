#pragma once

#include "base/promise.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "platform/pasteboard.hpp"

namespace velk {

/// The CLIPBOARD selection, as one item with a value for each target. X11 stores nothing: what the host has
/// written or restored, it serves itself until somebody else copies.
class X11Pasteboard final : public Pasteboard {
public:
    explicit X11Pasteboard(EventLoop& loop);

    std::int64_t changeCount() override;
    Task<PasteboardSnapshot> capture() override;
    bool writeText(std::string_view text) override;
    Task<> waitUntilFetched() override;
    void restore(const PasteboardSnapshot& snapshot) override;

private:
    /// A value too large for one message, on its way in pieces.
    struct Transfer {
        xcb_atom_t type;
        std::shared_ptr<const PasteboardSnapshot::Item> contents;
        std::string_view unsent;
        Instant lastAsked;
    };

    bool own(PasteboardSnapshot::Item contents);
    xcb_window_t owner();
    void handle(const xcb_generic_event_t& event);
    void answer(const xcb_selection_request_event_t& request);
    bool supply(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target);
    void continueTransfer(xcb_window_t requestor, xcb_atom_t property);
    /// A reader that asks for no piece in this time has given up, however long its window lives, and must not
    /// keep an old copy.
    void dropStalledTransfers();

    EventLoop& loop_;
    X11Connection x11_;
    xcb_window_t window_;
    xcb_atom_t clipboard_;
    std::optional<int> ownerChangeEvent_;
    std::int64_t changeCount_ = 0;
    std::shared_ptr<const PasteboardSnapshot::Item> contents_ = std::make_shared<PasteboardSnapshot::Item>();
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;
    Timer stalledTransfers_;
    /// Also settled once there is nothing of ours left to fetch.
    Promise<> fetched_;
    Subscription events_;
};

} // namespace velk
