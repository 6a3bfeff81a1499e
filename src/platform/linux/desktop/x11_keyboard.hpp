#pragma once

#include "platform/input_device.hpp"
#include "platform/linux/desktop/keyboard_layout.hpp"
#include "platform/linux/x11/x11_lender.hpp"

namespace velk {

/// Types into whatever has the focus. Every press is sent together with its release, so no key can stay down.
class X11Keyboard : Pinned {
public:
    /// Takes back the keys that every host which has since died lent on this display. Its own record of
    /// `lender` holds each key it has lent, with its symbol.
    X11Keyboard(X11Connection& x11, X11Lender& lender, const Clock& clock);
    ~X11Keyboard();

    /// Command is sent as Control, and as Super when Control is held too.
    void tap(xcb_keycode_t key, KeyModifiers modifiers);
    /// Takes what it has typed off `text`; the rest has to wait for a spare key. False when it never can,
    /// with the character that stopped it first in `text`.
    bool type(std::u32string& text, KeyModifiers modifiers);

private:
    /// A key that the layout leaves unused, lent to a character that the layout lacks.
    struct Loan {
        xkb_keysym_t symbol = XKB_KEY_NoSymbol;
        Instant lastUse;
    };

    void tap(xcb_keycode_t key, KeyModifiers modifiers, const std::optional<KeyboardLayout>& layout);
    void reviewLoans(const KeyboardLayout& layout);
    std::optional<KeyboardLayout::Key> keyFor(xkb_keysym_t symbol, const KeyboardLayout& layout);
    void bind(xcb_keycode_t key, xkb_keysym_t symbol);
    /// Before the keys change, so that a kill never leaves a lent key unrecorded.
    void recordLoans(xcb_keycode_t changed, xkb_keysym_t symbol);
    void reclaimEarlierLoans();
    void setCapsLock(bool isOn);

    X11Connection& x11_;
    X11Lender& lender_;
    const Clock& clock_;
    std::map<xcb_keycode_t, Loan> loans_;
    bool hasRecorded_ = false;
};

} // namespace velk
