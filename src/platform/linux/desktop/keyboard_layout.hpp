#pragma once

#include "platform/linux/x11/x11_connection.hpp"

#include <xkbcommon/xkbcommon.h>

namespace velk {

/// What each key types, as it was when this was made.
class KeyboardLayout {
public:
    struct Key {
        xcb_keycode_t code = 0;
        bool needsShift = false;
    };

    /// Absent when the server does not tell.
    static std::optional<KeyboardLayout> current(X11Connection& x11);

    xkb_keysym_t symbol(Key key) const;
    /// Prefers a key that needs no Shift.
    std::optional<Key> keyFor(xkb_keysym_t symbol) const;
    /// The keys that type nothing.
    std::vector<xcb_keycode_t> unusedKeys() const { return unusedKeys_; }
    bool isCapsLockOn() const { return isCapsLockOn_; }

private:
    static constexpr std::size_t keyCount = 256;
    static constexpr std::size_t firstKey = 9;

    /// Without Shift, then with it.
    std::array<std::array<xkb_keysym_t, keyCount>, 2> symbols_{};
    std::vector<xcb_keycode_t> unusedKeys_;
    bool isCapsLockOn_ = false;
};

} // namespace velk
