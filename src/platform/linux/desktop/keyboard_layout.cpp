#include "platform/linux/desktop/keyboard_layout.hpp"

#include <xkbcommon/xkbcommon-x11.h>

namespace velk {
namespace {

template <typename Object>
auto owned(Object* object, void (*release)(Object*)) {
    return std::unique_ptr<Object, void (*)(Object*)>(object, release);
}

} // namespace

std::optional<KeyboardLayout> KeyboardLayout::current(X11Connection& x11) {
    if (!xkb_x11_setup_xkb_extension(x11, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                     nullptr))
        return std::nullopt;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(x11);
    const auto context = owned(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES), xkb_context_unref);
    const auto keymap =
        owned(xkb_x11_keymap_new_from_device(context.get(), x11, device, XKB_KEYMAP_COMPILE_NO_FLAGS),
              xkb_keymap_unref);
    const auto state =
        owned(keymap ? xkb_x11_state_new_from_device(keymap.get(), x11, device) : nullptr, xkb_state_unref);
    if (!state)
        return std::nullopt;

    KeyboardLayout layout;
    const xkb_mod_mask_t locks = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_LOCKED);
    const xkb_layout_index_t group = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    layout.isCapsLockOn_ = (locks & XCB_MOD_MASK_LOCK) != 0;
    for (const bool shift : {false, true}) {
        xkb_state_update_mask(state.get(), shift ? XCB_MOD_MASK_SHIFT : 0, 0, locks & ~XCB_MOD_MASK_LOCK, 0,
                              0, group);
        for (xkb_keycode_t code = firstKey; code < keyCount; ++code)
            layout.symbols_[shift][code] = xkb_state_key_get_one_sym(state.get(), code);
    }
    for (xkb_keycode_t code = firstKey; code < keyCount; ++code) {
        if (xkb_keymap_num_layouts_for_key(keymap.get(), code) == 0)
            layout.unusedKeys_.push_back(static_cast<xcb_keycode_t>(code));
    }
    return layout;
}

xkb_keysym_t KeyboardLayout::symbol(Key key) const {
    return symbols_[key.needsShift][key.code];
}

std::optional<KeyboardLayout::Key> KeyboardLayout::keyFor(xkb_keysym_t symbol) const {
    for (const bool shift : {false, true}) {
        const auto& symbols = symbols_[shift];
        if (const auto found = std::ranges::find(symbols, symbol); found != symbols.end())
            return Key{static_cast<xcb_keycode_t>(found - symbols.begin()), shift};
    }
    return std::nullopt;
}

} // namespace velk
