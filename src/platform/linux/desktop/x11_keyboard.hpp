#pragma once

#include "base/event_loop.hpp"
#include "platform/input_device.hpp"
#include "platform/linux/desktop/keyboard_layout.hpp"
#include "platform/linux/x11/x11_lender.hpp"

namespace velk {

/// Types into whatever has the focus. Every press is sent together with its release, so no key can stay down.
class X11Keyboard : Pinned {
public:
    /// A lent key that has gone unused this long is given back, for the other hosts on the display: far
    /// longer than an application takes to look a key up, and than typing pauses between two turns.
    static constexpr Duration idleLoan = 2s;

    /// Takes back the keys that every host which has since died lent on this display, and again at each
    /// `type`. Its own record of
    /// `lender` holds each key it has lent, with its symbol; a key in the record of another that lives is
    /// never used.
    X11Keyboard(X11Connection& x11, X11Lender& lender, EventLoop& loop);
    ~X11Keyboard();

    /// Command is sent as Control, and as Super when Control is held too.
    void tap(xcb_keycode_t key, KeyModifiers modifiers);
    /// Takes what it has typed off `text`; the rest has to wait for a spare key, of its own or one that
    /// another host will give back. False when it never can, with the character that stopped it first in
    /// `text`.
    bool type(std::u32string& text, KeyModifiers modifiers);

private:
    /// A key that the layout leaves unused, lent to a character that the layout lacks.
    struct Loan {
        xkb_keysym_t symbol = XKB_KEY_NoSymbol;
        Instant lastUse;
    };

    void tap(xcb_keycode_t key, KeyModifiers modifiers, const std::optional<KeyboardLayout>& layout);
    /// With `othersKeys_` read first.
    void reviewLoans(const KeyboardLayout& layout);
    std::optional<KeyboardLayout::Key> keyFor(xkb_keysym_t symbol, const KeyboardLayout& layout);
    /// Binds the least recently used spare key that is still spare to `symbol`, with the server held so that
    /// no other host takes it meanwhile. None when each is in use or taken.
    std::optional<xcb_keycode_t> lend(xkb_keysym_t symbol);
    void giveBackIdleLoans();
    /// The keys that the other living hosts have lent.
    std::set<xcb_keycode_t> keysOfOthers();
    /// What the key bears now, on the server.
    std::optional<xkb_keysym_t> boundSymbol(xcb_keycode_t key);
    void bind(xcb_keycode_t key, xkb_keysym_t symbol);
    /// Before the keys change, so that a kill never leaves a lent key unrecorded.
    void recordLoans(xcb_keycode_t changed = 0, xkb_keysym_t symbol = XKB_KEY_NoSymbol);
    void reclaimEarlierLoans();
    void setCapsLock(bool isOn);

    X11Connection& x11_;
    X11Lender& lender_;
    EventLoop& loop_;
    std::map<xcb_keycode_t, Loan> loans_;
    /// As the last `type` found them.
    std::set<xcb_keycode_t> othersKeys_;
    bool hasRecorded_ = false;
    Timer giveBack_;
};

} // namespace velk
