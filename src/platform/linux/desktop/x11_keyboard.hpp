#pragma once

#include "platform/input_device.hpp"
#include "platform/linux/desktop/keyboard_layout.hpp"

namespace velk {

/// Types into whatever has the focus. Every press is sent together with its release, so no key can stay down.
class X11Keyboard : Pinned {
public:
    /// Takes back the keys that a host which has since died lent on this display.
    X11Keyboard(X11Connection& x11, const Clock& clock);
    ~X11Keyboard();

    /// A property of the root window that names the lender, a window of its own that the server destroys
    /// with it, and then each key it has lent with its symbol. The lender names itself in its own.
    static constexpr std::string_view loansProperty = "_VELK_ZARN_LENT_KEYS";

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
    const Clock& clock_;
    std::map<xcb_keycode_t, Loan> loans_;
    xcb_window_t lender_ = XCB_NONE;
};

} // namespace velk
