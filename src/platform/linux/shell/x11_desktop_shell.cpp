#include "platform/linux/shell/x11_desktop_shell.hpp"

#include "base/background.hpp"
#include "platform/linux/shell/icon_lookup.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace velk {
namespace {

/// In the order of `DesktopShell::Key`.
constexpr std::array<xcb_keysym_t, 4> keySymbols{XKB_KEY_Print, XKB_KEY_Super_L, XKB_KEY_XF86Search,
                                                 XKB_KEY_XF86Assistant};

std::optional<xcb_keycode_t> keyBearing(X11Connection& x11, xcb_keysym_t symbol) {
    if (!x11.isOpen())
        return std::nullopt;
    const xcb_setup_t& setup = *xcb_get_setup(x11);
    const int count = setup.max_keycode - setup.min_keycode + 1;
    const auto mapping =
        x11.reply(xcb_get_keyboard_mapping_reply, xcb_get_keyboard_mapping(x11, setup.min_keycode, count));
    for (int index = 0; mapping && index < count; ++index) {
        if (xcb_get_keyboard_mapping_keysyms(mapping.get())[index * mapping->keysyms_per_keycode] == symbol)
            return setup.min_keycode + index;
    }
    return std::nullopt;
}

} // namespace

X11DesktopShell::X11DesktopShell(EventLoop& loop, Path home)
    : loop_(loop), home_(std::move(home)), x11_(loop), windows_(loop, x11_) {
    events_ = x11_.events().subscribe([this](const xcb_generic_event_t& event) {
        const auto* change = eventAs<xcb_property_notify_event_t>(event, XCB_PROPERTY_NOTIFY);
        if (change && change->atom == x11_.atom("_NET_ACTIVE_WINDOW"))
            focusChanged_.emit();
        else if (change && change->atom == x11_.atom(X11Lender::heldKeysProperty))
            deathWatch_.look();
    });
    x11_.selectEvents(x11_.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    deathWatch_.look();
}

X11DesktopShell::~X11DesktopShell() {
    for (const xcb_keycode_t key : std::exchange(heldKeys_, {}))
        xcb_test_fake_input(x11_, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    recordHeldKeys();
    x11_.flush();
}

void X11DesktopShell::releaseKeysOfTheDead() {
    std::vector<X11Lender::Record> alive;
    const auto dead = lender_.takeRecordsOfTheDead(X11Lender::heldKeysProperty, &alive);
    if (dead.empty() || !x11_.has(xcb_test_id))
        return;
    const auto keymap = x11_.reply(xcb_query_keymap_reply, xcb_query_keymap(x11_));
    const auto isHeldByTheLiving = [&](std::uint32_t key) {
        return std::ranges::any_of(alive, [&](const auto& record) { return contains(record.numbers, key); });
    };
    for (const X11Lender::Record& record : dead) {
        for (const std::uint32_t key : record.numbers) {
            // Unless another host holds it now, or the user has let it go.
            const bool isDown = keymap && key <= 0xFF && (keymap->keys[key / 8] & (1U << (key % 8))) != 0;
            if (isDown && !isHeldByTheLiving(key))
                xcb_test_fake_input(x11_, XCB_KEY_RELEASE, static_cast<xcb_keycode_t>(key), XCB_CURRENT_TIME,
                                    XCB_NONE, 0, 0, 0);
        }
    }
    x11_.flush();
}

void X11DesktopShell::recordHeldKeys() {
    std::vector<std::uint32_t> held(heldKeys_.begin(), heldKeys_.end());
    if (held != recordedKeys_)
        lender_.record(X11Lender::heldKeysProperty, recordedKeys_ = held);
}

bool X11DesktopShell::toggleShowDesktop() {
    const auto isShowing = x11_.numberProperty(x11_.root(), "_NET_SHOWING_DESKTOP");
    if (isShowing.empty())
        return false;
    x11_.askWindowManager(x11_.root(), "_NET_SHOWING_DESKTOP", {isShowing.front() == 0});
    return x11_.sync();
}

bool X11DesktopShell::postKey(Key key, bool down) {
    const auto code = keyBearing(x11_, keySymbols.at(static_cast<std::size_t>(key)));
    if (!code || !x11_.has(xcb_test_id))
        return false;
    if (down) {
        heldKeys_.insert(*code);
        recordHeldKeys();
    }
    const bool isPosted = x11_.succeeded(xcb_test_fake_input_checked(
        x11_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
    if (!down || !isPosted) {
        heldKeys_.erase(*code);
        recordHeldKeys();
    }
    return isPosted;
}

Task<bool> X11DesktopShell::lockScreen() {
    return offMain([] {
        constexpr int timeoutMilliseconds = 5000;
        const auto request =
            QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                                           "org.freedesktop.login1.Session", "Lock");
        return QDBusConnection::systemBus().call(request, QDBus::Block, timeoutMilliseconds).type() ==
               QDBusMessage::ReplyMessage;
    });
}

Task<std::optional<Bytes>> X11DesktopShell::applicationIcon(InstalledApplication application, int side) {
    return offMain(
        [home = home_, icon = std::move(application.icon), side] { return renderIcon(home, icon, side); });
}

} // namespace velk
