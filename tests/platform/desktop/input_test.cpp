#include "base/text.hpp"
#include "platform/desktop/desktop_test.hpp"
#include "platform/linux/desktop/x11_input_device.hpp"
#include "platform/linux/x11/x11_connection.hpp"

#include <xcb/xtest.h>

namespace velk::test {
namespace {

using testing::ElementsAre;
using Input = DesktopTest;

const AutomationTarget anywhere = AutomationTarget::global();

TEST_F(Input, TypesAnyTextIntactAndInOrderWithTheKeysAfterIt) {
    StandInApplication application(loop, editor("chat"));
    const auto process = AutomationTarget::process(application.start());

    shell("xdotool key Caps_Lock");
    loop.run(desktop.input.postUnicodeText("héllo 日本 👍 É!", {}, anywhere));
    EXPECT_TRUE(application.waitForValue("composer", "héllo 日本 👍 É!")) << application.value("composer");

    // More strange characters than there are spare keys. Caps Lock is still on for the key that follows.
    const std::string many = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ";
    application.change(R"({"composer": {"value": ""}})"_json);
    // Queued behind the text, the key goes out after it.
    Task<> typing = desktop.input.postUnicodeText(many + "\n", {}, anywhere);
    ASSERT_TRUE(desktop.input.postKeyStroke({.keyCode = key_code::v}, anywhere));
    // One aimed at an application could find another in front by its turn.
    EXPECT_FALSE(desktop.input.postKeyStroke({.keyCode = key_code::n}, process));
    loop.run(std::move(typing));
    EXPECT_TRUE(application.waitForValue("composer", many + "\nV")) << application.value("composer");
    shell("xdotool key Caps_Lock");
}

TEST_F(Input, ATextEndsOncePostedInItsTurnOrNamesTheCharacterThatStoppedIt) {
    StandInApplication application(loop, editor("chat"));
    application.start();
    std::vector<std::string> ended;
    const auto follow = [&](std::string name, Task<> typing) -> Task<> {
        try {
            co_await std::move(typing);
            ended.push_back(name);
        } catch (const TypingError& error) {
            ended.push_back(name + ": " + error.what());
        }
    };
    TaskScope scope(loop);

    // The first waits for spare keys more than once; U+FDD0 is no character, and no key can bear it.
    const std::string many = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ";
    scope.spawn(follow("long", desktop.input.postUnicodeText(many, {}, anywhere)));
    scope.spawn(follow("short", desktop.input.postUnicodeText("ok", {}, anywhere)));
    scope.spawn(follow("keyless", desktop.input.postUnicodeText("x\uFDD0y", {}, anywhere)));
    scope.spawn(follow("empty", desktop.input.postUnicodeText("", {}, anywhere)));
    ASSERT_TRUE(loop.runUntil([&] { return ended.size() == 4; }));
    EXPECT_THAT(ended, ElementsAre("empty: There is no text to type", "long", "short",
                                   "keyless: The character \u201C\uFDD0\u201D could not be typed"));
    EXPECT_TRUE(application.waitForValue("composer", many + "okx")) << application.value("composer");
}

TEST_F(Input, ATextWhoseWaiterGoesIsWithdrawnAndTheKeysBehindItGoOn) {
    StandInApplication application(loop, editor("chat"));
    application.start();
    const std::string many = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ";
    TaskScope scope(loop);
    const TaskHandle typing = scope.spawn(desktop.input.postUnicodeText(many + many, {}, anywhere));
    ASSERT_TRUE(desktop.input.postKeyStroke({.keyCode = key_code::v}, anywhere));
    typing.cancel();
    // Destroyed unawaited, a text is withdrawn too.
    std::ignore = desktop.input.postUnicodeText(many, {}, anywhere);
    loop.run(desktop.input.postUnicodeText("ok", {}, anywhere));

    ASSERT_TRUE(loop.runUntil([&] { return application.value("composer").ends_with("vok"); }))
        << application.value("composer");
    const std::string before = application.value("composer");
    const std::string typedFirst = before.substr(0, before.size() - 3);
    EXPECT_LT(typedFirst.size(), many.size());
    EXPECT_TRUE(many.starts_with(typedFirst)) << before;
}

// Keys from every route wait behind a text; they once piled up without end and then went out in one turn.
TEST_F(Input, WhatWaitsBehindATextIsBoundedAndTypedASliceAtATime) {
    // The keys come to this grab, in the order the server took them.
    X11Connection watcher(loop);
    const xcb_keycode_t v = KeyboardLayout::current(watcher)->keyFor(XKB_KEY_v)->code;
    std::size_t pressesOfV = 0;
    const Subscription counting = watcher.events().subscribe([&](const xcb_generic_event_t& event) {
        if (const auto* press = eventAs<xcb_key_press_event_t>(event, XCB_KEY_PRESS);
            press && press->detail == v)
            ++pressesOfV;
    });
    ASSERT_TRUE(watcher.reply(xcb_grab_keyboard_reply,
                              xcb_grab_keyboard(watcher, false, watcher.root(), XCB_CURRENT_TIME,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    const auto typedSoFar = [&] {
        watcher.sync();
        watcher.dispatchEvents();
        return pressesOfV;
    };

    const std::string many = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ";
    Task<> typing = desktop.input.postUnicodeText(many, {}, anywhere);
    // The text holds one place.
    const std::size_t room = X11InputDevice::backlogBounds.count - 1;
    for (std::size_t key = 0; key < room; ++key)
        ASSERT_TRUE(desktop.input.postKeyStroke({.keyCode = key_code::v}, anywhere)) << key;
    EXPECT_FALSE(desktop.input.postKeyStroke({.keyCode = key_code::v}, anywhere));
    EXPECT_FALSE(desktop.input.postSystemMediaKey(17));
    EXPECT_THROW(loop.run(desktop.input.postUnicodeText("ok", {}, anywhere)), TypingError);

    // Each turn of the loop sees a little more typed.
    std::vector<std::size_t> seen;
    TaskScope scope(loop);
    scope.spawn([&]() -> Task<> {
        while (seen.empty() || seen.back() < room) {
            seen.push_back(typedSoFar());
            co_await yield();
        }
    });
    loop.run(std::move(typing));
    ASSERT_TRUE(loop.runUntil([&] { return !seen.empty() && seen.back() == room; }));
    std::erase(seen, 0);
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_GT(seen.size(), 2U);
    xcb_ungrab_keyboard(watcher, XCB_CURRENT_TIME);
    watcher.sync();
}

/// What a host leaves on the display when it is killed: a record of its own beside those of others, and a
/// lender window that names itself, unless the server has given that number to another client since.
xcb_window_t leaveRecord(X11Connection& host, std::string_view property, std::vector<std::uint32_t> numbers,
                         bool marksLender = true) {
    const std::uint32_t lender = host.createHiddenWindow();
    if (marksLender)
        xcb_change_property(host, XCB_PROP_MODE_REPLACE, lender, host.atom(X11Lender::loansProperty),
                            XCB_ATOM_INTEGER, 32, 1, &lender);
    const auto record = X11Lender::serialise({{lender, std::move(numbers)}});
    xcb_change_property(host, XCB_PROP_MODE_APPEND, host.root(), host.atom(property), XCB_ATOM_INTEGER, 32,
                        static_cast<std::uint32_t>(record.size()), record.data());
    EXPECT_TRUE(host.sync());
    return lender;
}

/// The server has seen a host's connection close once its windows are gone.
bool isGone(X11Connection& x11, xcb_window_t window) {
    return !x11.reply(xcb_get_window_attributes_reply, xcb_get_window_attributes(x11, window));
}

TEST_F(Input, KeysLentByEveryHostThatDiedAreTakenBackAndThoseOfTheLivingAreNot) {
    X11Connection x11(loop);
    // This host lends the first of them.
    std::vector<xcb_keycode_t> spare = KeyboardLayout::current(x11)->unusedKeys();
    ASSERT_GE(spare.size(), 4U);
    std::ranges::reverse(spare);
    const xkb_keysym_t water = xkb_utf32_to_keysym(U'水');
    const auto symbolOf = [&](xcb_keycode_t key) { return KeyboardLayout::current(x11)->symbol({key}); };
    const auto records = [&] {
        return X11Lender::parse(x11.numberProperty(x11.root(), X11Lender::loansProperty));
    };
    const auto lend = [&](X11Connection& host, xcb_keycode_t key, bool marksLender = true) {
        const xcb_window_t lender = leaveRecord(host, X11Lender::loansProperty, {key, water}, marksLender);
        const xcb_keysym_t levels[] = {water, water};
        xcb_change_keyboard_mapping(host, 1, key, 2, levels);
        EXPECT_TRUE(host.sync());
        return lender;
    };

    // A host records each key before it lends it, beside the records of others.
    X11Connection alive(loop);
    lend(alive, spare[0]);
    StandInApplication application(loop, editor("chat"));
    application.start();
    loop.run(desktop.input.postUnicodeText("火", {}, anywhere));
    ASSERT_EQ(records().size(), 2U);
    const auto lent = records().back().numbers;
    const xkb_keysym_t fire = xkb_utf32_to_keysym(U'火');
    ASSERT_EQ(lent.size(), 2U);
    EXPECT_EQ(symbolOf(static_cast<xcb_keycode_t>(lent[0])), fire);
    EXPECT_EQ(lent[1], fire);
    EXPECT_TRUE(application.waitForValue("composer", "火"));

    // Two that die, one of whose window numbers has gone to a client that is no lender.
    std::vector<xcb_window_t> dead;
    {
        X11Connection killed(loop);
        X11Connection stranger(loop);
        dead = {lend(killed, spare[1]), lend(stranger, spare[2], false)};
    }
    ASSERT_TRUE(
        loop.runUntil([&] { return std::ranges::all_of(dead, [&](auto w) { return isGone(x11, w); }); }));
    ASSERT_EQ(symbolOf(spare[1]), water);
    {
        const X11InputDevice next(loop);
    }
    EXPECT_EQ(symbolOf(spare[1]), XKB_KEY_NoSymbol);
    EXPECT_EQ(symbolOf(spare[2]), XKB_KEY_NoSymbol);
    EXPECT_EQ(symbolOf(spare[0]), water);
    EXPECT_EQ(records().size(), 2U);

    const xcb_keysym_t none[] = {XKB_KEY_NoSymbol, XKB_KEY_NoSymbol};
    xcb_change_keyboard_mapping(x11, 1, spare[0], 2, none);
    xcb_delete_property(x11, x11.root(), x11.atom(X11Lender::loansProperty));
    ASSERT_TRUE(x11.sync());
}

TEST_F(Input, AButtonHeldByAHostThatDiedIsLetGoUnlessAnotherHolds) {
    X11Connection x11(loop);
    const auto isDown = [&] {
        const auto pointer = x11.reply(xcb_query_pointer_reply, xcb_query_pointer(x11, x11.root()));
        return (pointer->mask & XCB_BUTTON_MASK_1) != 0;
    };
    const auto press = [&](X11Connection& host) {
        const xcb_window_t lender = leaveRecord(host, X11Lender::heldButtonsProperty, {1});
        xcb_test_fake_input(host, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        EXPECT_TRUE(host.sync());
        return lender;
    };
    const auto record = [&] { return x11.numberProperty(x11.root(), X11Lender::heldButtonsProperty); };

    // A host records the button before it presses it, and forgets it once let go.
    StandInApplication application(loop, editor("chat"));
    const auto target = AutomationTarget::process(application.start());
    ASSERT_TRUE(desktop.input.postMouseButton(true, 0, {200, 150}, target));
    EXPECT_TRUE(loop.runUntil([&] { return isDown() && record().size() == 3; }));
    ASSERT_TRUE(desktop.input.postMouseButton(false, 0, {200, 150}, target));
    EXPECT_TRUE(loop.runUntil([&] { return !isDown() && record().empty(); }));

    xcb_window_t dead = XCB_NONE;
    {
        X11Connection killed(loop);
        dead = press(killed);
    }
    // The server applies fake input in its own time, after it has answered.
    ASSERT_TRUE(loop.runUntil([&] { return isGone(x11, dead) && isDown(); }));
    {
        const X11InputDevice next(loop);
    }
    EXPECT_TRUE(loop.runUntil([&] { return !isDown(); }));

    // Both held it; one of them lives and still drags.
    X11Connection alive(loop);
    {
        X11Connection killed(loop);
        dead = press(killed);
        press(alive);
    }
    ASSERT_TRUE(loop.runUntil([&] { return isGone(x11, dead) && isDown(); }));
    {
        const X11InputDevice next(loop);
    }
    EXPECT_TRUE(isDown());
    xcb_test_fake_input(alive, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    ASSERT_TRUE(alive.sync());
    xcb_delete_property(x11, x11.root(), x11.atom(X11Lender::heldButtonsProperty));
    ASSERT_TRUE(x11.sync());
}

TEST_F(Input, SendsModifiersAndLeavesNoKeyDown) {
    StandInApplication application(loop, editor("chat"));
    application.start();

    desktop.input.postKeyStroke({.keyCode = key_code::n, .command = true, .shift = true}, anywhere);
    desktop.input.postKeyStroke({.keyCode = key_code::n, .command = true, .control = true}, anywhere);
    desktop.input.postKeyEvent({.keyCode = key_code::leftArrow, .option = true}, true, false, anywhere);
    desktop.input.postSystemMediaKey(17);
    EXPECT_FALSE(desktop.input.postKeyStroke({.keyCode = 500}, anywhere));

    ASSERT_TRUE(application.waitForEvent("key Media Next")) << text::join(application.events(), ", ");
    EXPECT_THAT(application.events(),
                ElementsAre("key Ctrl+Shift+N", "key Meta+Ctrl+N", "key Alt+Left", "key Media Next"));
    X11Connection x11(loop);
    EXPECT_THAT(x11.reply(xcb_query_keymap_reply, xcb_query_keymap(x11))->keys, testing::Each(0));
}

TEST_F(Input, FindsTheStrokeForACharacterOnTheCurrentLayout) {
    const auto stroke = [&](std::string_view character) {
        return desktop.input.keyStrokeForCharacter(character, true, false, std::nullopt, std::nullopt);
    };
    EXPECT_EQ(stroke("z"), (InjectedKeyStroke{.keyCode = 6, .command = true}));
    EXPECT_EQ(stroke("*"), (InjectedKeyStroke{.keyCode = 28, .command = true, .shift = true}));
    EXPECT_EQ(stroke("ü"), std::nullopt);
    EXPECT_EQ(stroke("zz"), std::nullopt);

    shell("setxkbmap de");
    EXPECT_EQ(stroke("z"), (InjectedKeyStroke{.keyCode = 16, .command = true}));
    EXPECT_EQ(stroke("u\u0308"), (InjectedKeyStroke{.keyCode = 33, .command = true}));
}

TEST_F(Input, AKeyAimedAtAProcessNeverLandsElsewhere) {
    StandInApplication behind(loop, editor("behind"));
    StandInApplication inFront(loop, editor("inFront", 600));
    const auto target = AutomationTarget::process(behind.start());
    const auto bystander = AutomationTarget::process(inFront.start());

    EXPECT_FALSE(desktop.input.postKeyStroke({.keyCode = key_code::v}, AutomationTarget::process(getpid())));
    {
        X11Connection screenLock(loop);
        screenLock.reply(xcb_grab_keyboard_reply,
                         xcb_grab_keyboard(screenLock, false, screenLock.root(), XCB_CURRENT_TIME,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        EXPECT_FALSE(desktop.input.postKeyStroke({.keyCode = key_code::v}, bystander));
        xcb_ungrab_keyboard(screenLock, XCB_CURRENT_TIME);
    }

    for (int round = 0; round < 10; ++round) {
        loop.run(desktop.input.postUnicodeText("a", {}, target));
        loop.run(desktop.input.postUnicodeText("b", {}, bystander));
    }
    EXPECT_TRUE(behind.waitForValue("composer", "aaaaaaaaaa")) << behind.value("composer");
    EXPECT_TRUE(inFront.waitForValue("composer", "bbbbbbbbbb")) << inFront.value("composer");
}

TEST_F(Input, MovesClicksAndScrolls) {
    StandInApplication application(loop, editor("chat"));
    const auto target = AutomationTarget::process(application.start());

    EXPECT_FALSE(desktop.input.postPointerMove({900, 700}, target));
    ASSERT_TRUE(desktop.input.postPointerMove({200.25, 150}, target));
    EXPECT_EQ(desktop.input.currentPointerLocation(), (Point{200.25, 150}));
    EXPECT_THAT(shell("xdotool getmouselocation"), testing::StartsWith("x:200 y:150 "));

    for (int step = 0; step < 5; ++step)
        desktop.input.postScrollEvent({.vertical = -10, .continuous = true}, anywhere);
    desktop.input.postScrollEvent({.horizontal = 1}, target);
    for (const bool down : {true, false})
        desktop.input.postMouseButton(down, 1, {200, 150}, target);
    ASSERT_TRUE(application.waitForEvent("mouse right"));
    EXPECT_THAT(application.events(), ElementsAre("wheel down", "wheel left", "mouse right"));
}

} // namespace
} // namespace velk::test
