#include "platform/linux/desktop/key_tables.hpp"

#include <linux/input-event-codes.h>

namespace velk {
namespace {

/// X11 numbers the kernel's keys from 8.
constexpr KeyPosition key(KeyCode mac, int kernelCode) {
    return {mac, static_cast<std::uint8_t>(kernelCode + 8)};
}

constexpr KeyPosition keys[] = {
    key(0, KEY_A),           key(1, KEY_S),          key(2, KEY_D),           key(3, KEY_F),
    key(4, KEY_H),           key(5, KEY_G),          key(6, KEY_Z),           key(7, KEY_X),
    key(8, KEY_C),           key(9, KEY_V),          key(10, KEY_102ND),      key(11, KEY_B),
    key(12, KEY_Q),          key(13, KEY_W),         key(14, KEY_E),          key(15, KEY_R),
    key(16, KEY_Y),          key(17, KEY_T),         key(18, KEY_1),          key(19, KEY_2),
    key(20, KEY_3),          key(21, KEY_4),         key(22, KEY_6),          key(23, KEY_5),
    key(24, KEY_EQUAL),      key(25, KEY_9),         key(26, KEY_7),          key(27, KEY_MINUS),
    key(28, KEY_8),          key(29, KEY_0),         key(30, KEY_RIGHTBRACE), key(31, KEY_O),
    key(32, KEY_U),          key(33, KEY_LEFTBRACE), key(34, KEY_I),          key(35, KEY_P),
    key(36, KEY_ENTER),      key(37, KEY_L),         key(38, KEY_J),          key(39, KEY_APOSTROPHE),
    key(40, KEY_K),          key(41, KEY_SEMICOLON), key(42, KEY_BACKSLASH),  key(43, KEY_COMMA),
    key(44, KEY_SLASH),      key(45, KEY_N),         key(46, KEY_M),          key(47, KEY_DOT),
    key(48, KEY_TAB),        key(49, KEY_SPACE),     key(50, KEY_GRAVE),      key(51, KEY_BACKSPACE),
    key(53, KEY_ESC),        key(54, KEY_RIGHTMETA), key(55, KEY_LEFTMETA),   key(56, KEY_LEFTSHIFT),
    key(57, KEY_CAPSLOCK),   key(58, KEY_LEFTALT),   key(59, KEY_LEFTCTRL),   key(60, KEY_RIGHTSHIFT),
    key(61, KEY_RIGHTALT),   key(62, KEY_RIGHTCTRL), key(64, KEY_F17),        key(65, KEY_KPDOT),
    key(67, KEY_KPASTERISK), key(69, KEY_KPPLUS),    key(71, KEY_NUMLOCK),    key(72, KEY_VOLUMEUP),
    key(73, KEY_VOLUMEDOWN), key(74, KEY_MUTE),      key(75, KEY_KPSLASH),    key(76, KEY_KPENTER),
    key(78, KEY_KPMINUS),    key(79, KEY_F18),       key(80, KEY_F19),        key(81, KEY_KPEQUAL),
    key(82, KEY_KP0),        key(83, KEY_KP1),       key(84, KEY_KP2),        key(85, KEY_KP3),
    key(86, KEY_KP4),        key(87, KEY_KP5),       key(88, KEY_KP6),        key(89, KEY_KP7),
    key(90, KEY_F20),        key(91, KEY_KP8),       key(92, KEY_KP9),        key(93, KEY_YEN),
    key(94, KEY_RO),         key(95, KEY_KPJPCOMMA), key(96, KEY_F5),         key(97, KEY_F6),
    key(98, KEY_F7),         key(99, KEY_F3),        key(100, KEY_F8),        key(101, KEY_F9),
    key(102, KEY_MUHENKAN),  key(103, KEY_F11),      key(104, KEY_HENKAN),    key(105, KEY_F13),
    key(106, KEY_F16),       key(107, KEY_F14),      key(109, KEY_F10),       key(110, KEY_COMPOSE),
    key(111, KEY_F12),       key(113, KEY_F15),      key(114, KEY_INSERT),    key(115, KEY_HOME),
    key(116, KEY_PAGEUP),    key(117, KEY_DELETE),   key(118, KEY_F4),        key(119, KEY_END),
    key(120, KEY_F2),        key(121, KEY_PAGEDOWN), key(122, KEY_F1),        key(123, KEY_LEFT),
    key(124, KEY_RIGHT),     key(125, KEY_DOWN),     key(126, KEY_UP),
};

constexpr KeyPosition mediaKeys[] = {
    key(0, KEY_VOLUMEUP),       key(1, KEY_VOLUMEDOWN),    key(2, KEY_BRIGHTNESSUP),
    key(3, KEY_BRIGHTNESSDOWN), key(4, KEY_CAPSLOCK),      key(7, KEY_MUTE),
    key(14, KEY_EJECTCD),       key(16, KEY_PLAYPAUSE),    key(17, KEY_NEXTSONG),
    key(18, KEY_PREVIOUSSONG),  key(19, KEY_FASTFORWARD),  key(20, KEY_REWIND),
    key(21, KEY_KBDILLUMUP),    key(22, KEY_KBDILLUMDOWN), key(23, KEY_KBDILLUMTOGGLE),
};

} // namespace

std::span<const KeyPosition> keyPositions() {
    return keys;
}

std::optional<std::uint8_t> mediaKeyPosition(std::int32_t keyType) {
    const KeyPosition* found = findBy(mediaKeys, &KeyPosition::mac, keyType);
    return found ? std::optional(found->x11) : std::nullopt;
}

} // namespace velk
