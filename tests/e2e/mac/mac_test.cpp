// The "mac" client and remote input of the real program, acting on a real X server, window manager and sound
// server.

#include "base/text.hpp"
#include "platform/linux/desktop/keyboard_layout.hpp"
#include "platform/linux/x11/x11_windows.hpp"
#include "support/e2e/running_host.hpp"
#include "support/expectations.hpp"
#include "support/stand_in/stand_in_application.hpp"

#include <QImage>
#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk::test {
namespace {

using namespace remote_input_action;
using enum RemoteInputGestureKind;
using enum RemoteInputGesturePhase;
using enum RemoteInputSurface;
using Interaction = ClientInteractionType;
using SessionState = RemoteInputSessionState;
using State = ClientStateSnapshot;
using Status = RemoteInputSessionStatus;
using testing::HasSubstr;

const Json notesWindow = R"({
  "identifier": "org.example.notes", "title": "Notes", "frame": [200, 200, 400, 300],
  "children": [{"id": "page", "role": "textArea", "focused": true}]})"_json;

/// A controller's trackpad or keyboard, which keeps its session alive. It does so by repeating its latest
/// sample, since a busy host drops late ones.
class Surface : Pinned {
public:
    Surface(TestLoop& loop, TestController& phone, RemoteInputSurface surface) : phone_(phone) {
        phone.send(wire_payload::RemoteInputSession{{session_, surface, RemoteInputSessionPhase::begin}});
        opening = awaitStatus();
        if (opening.state == SessionState::active)
            heartbeats =
                loop.every(250ms, [this] { phone_.send(wire_payload::RemoteInputGesture{latest_}); });
    }

    void touch(RemoteInputGestureKind kind, RemoteInputGesturePhase phase, double x = 0, double y = 0) {
        latest_ = {session_, phase == began ? UUID::random() : latest_.gestureID, kind, phase, x, y};
        phone_.send(wire_payload::RemoteInputGesture{latest_});
    }
    void send(RemoteInputCommandAction action) {
        phone_.send(wire_payload::RemoteInputCommand{{session_, std::move(action)}});
    }
    Status awaitStatus() {
        return phone_.await<wire_payload::RemoteInputSessionStatus>(
            [&](const Status& status) { return status.sessionID == session_; });
    }

    Status opening;
    Timer heartbeats;

private:
    TestController& phone_;
    UUID session_ = UUID::random();
    RemoteInputGesture latest_{session_, UUID::random(), heartbeat, changed};
};

/// A spare key of the layout bound, while this lives, to call an assistant, which the host holds down a
/// while.
class AssistantKey : Pinned {
public:
    explicit AssistantKey(X11Connection& x11)
        : x11_(x11), key_(KeyboardLayout::current(x11)->unusedKeys().at(0)) {
        bind(XKB_KEY_XF86Assistant);
    }
    ~AssistantKey() { bind(XKB_KEY_NoSymbol); }

    bool isDown() const {
        const auto keymap = x11_.reply(xcb_query_keymap_reply, xcb_query_keymap(x11_));
        return (keymap->keys[key_ / 8] & (1U << (key_ % 8))) != 0;
    }

private:
    void bind(xcb_keysym_t symbol) const {
        const xcb_keysym_t levels[] = {symbol, symbol};
        xcb_change_keyboard_mapping(x11_, 1, key_, 2, levels);
        EXPECT_TRUE(x11_.sync());
    }

    X11Connection& x11_;
    xcb_keycode_t key_;
};

struct Mac : testing::Test {
    void start() {
        host.start();
        phone = host.pair();
    }

    ClientActionResult perform(std::string behavior, ClientInteraction interaction = {},
                               std::optional<std::string> target = {}) {
        return phone->perform(
            {ClientID::mac, std::move(behavior), std::move(target), {}, std::move(interaction)});
    }
    ClientResource awaitApplication(const std::string& id) {
        const auto find = [&](const State& state) {
            return findBy(state.resources, &ClientResource::id, id);
        };
        return *find(phone->awaitState(ClientID::mac, find));
    }
    void awaitVolume(std::optional<std::string> shown) {
        phone->awaitState(ClientID::mac, [&](const State& state) {
            return state.behaviorStates.at("mac.systemVolume").displayValue == shown;
        });
    }

    std::string shell(const std::string& command) {
        Program program(loop, {"sh", "-c", command + " && echo done"});
        EXPECT_TRUE(program.awaitOutput("done\n")) << command;
        return program.output().substr(0, program.output().rfind("done\n"));
    }

    auto pointerState() { return x11.reply(xcb_query_pointer_reply, xcb_query_pointer(x11, x11.root())); }
    QPoint pointerLocation() {
        const auto state = pointerState();
        return {state->root_x, state->root_y};
    }
    bool isButtonDown() { return pointerState()->mask & XCB_BUTTON_MASK_1; }
    void placePointer(int x, int y) { shell(fmt::format("xdotool mousemove {} {}", x, y)); }
    /// Kills the host once its phone's drag on the trackpad holds the button down.
    void killWhileDragging(RunningHost& dragging, TestController& controller) {
        placePointer(300, 300);
        Surface pad(loop, controller, trackpad);
        ASSERT_EQ(pad.opening.state, SessionState::active);
        pad.touch(drag, began);
        pad.touch(drag, changed, 0, 5);
        ASSERT_TRUE(loop.runUntil([&] { return isButtonDown(); }));
        pad.heartbeats.cancel();
        dragging.kill();
    }

    /// The only window's left, top, width and height, with its decorations.
    using Frame = std::array<int, 4>;
    Frame frame() {
        // Another program's window may be up too, such as a window manager's prompt.
        const xcb_window_t client = windowsOfProcess(x11, notes.process()).at(0);
        const xcb_window_t outer = x11.reply(xcb_query_tree_reply, xcb_query_tree(x11, client))->parent;
        const auto box = x11.reply(xcb_get_geometry_reply, xcb_get_geometry(x11, outer));
        return {box->x, box->y, box->width, box->height};
    }
    void expectFrame(Frame expected) {
        EXPECT_TRUE(loop.runUntil([&] { return frame() == expected; }))
            << testing::PrintToString(frame()) << " is not " << testing::PrintToString(expected);
    }

    RealLoop loop;
    X11Connection x11{loop};
    StandInApplication notes{loop, notesWindow};
    RunningHost host{loop};
    std::unique_ptr<TestController> phone;
};

TEST_F(Mac, TheTrackpadMovesClicksScrollsAndDrags) {
    notes.start();
    start();
    placePointer(300, 300);
    Surface pad(loop, *phone, trackpad);
    ASSERT_EQ(pad.opening.state, SessionState::active);

    pad.touch(pointer, began);
    pad.touch(pointer, changed, 10, 5);
    pad.touch(pointer, ended, 40, 25);
    EXPECT_TRUE(loop.runUntil([&] { return pointerLocation() == QPoint(340, 325); }));

    pad.send(Click{RemoteMouseButton::primary});
    EXPECT_TRUE(notes.waitForEvent("mouse left"));
    pad.touch(scroll, began);
    pad.touch(scroll, ended, 0, -100);
    EXPECT_TRUE(notes.waitForEvent("wheel down")) << "the content follows the fingers";

    const auto [left, top, width, height] = frame();
    placePointer(left + width / 2, top + 10);
    pad.touch(drag, began);
    // The window manager takes the first few pixels to tell a drag from a click.
    int distance = 0;
    EXPECT_TRUE(loop.runUntil([&] {
        pad.touch(drag, changed, 0, ++distance % 200);
        phone->sync();
        return frame()[1] > top + 50;
    }));
    pad.touch(drag, ended, 0, distance % 200);
    EXPECT_TRUE(loop.runUntil([&] { return !isButtonDown(); }));
}

TEST_F(Mac, TextKeysAndShortcutsArriveInTheWindow) {
    notes.start();
    start();
    Surface keys(loop, *phone, keyboard);
    keys.send(InsertText{"Héllo, 世界!?"});
    keys.send(Key{RemoteKeyboardKey::deleteBackward});
    keys.send(Key{RemoteKeyboardKey::returnKey});
    EXPECT_TRUE(notes.waitForValue("page", "Héllo, 世界!\n")) << notes.value("page");

    keys.send(InsertText{"a", {.command = true}});
    keys.send(InsertText{"new"});
    EXPECT_TRUE(notes.waitForValue("page", "new")) << notes.value("page");
    keys.send(Key{RemoteKeyboardKey::leftArrow, {.shift = true}});
    EXPECT_TRUE(notes.waitForEvent("key Shift+Left"));
}

TEST_F(Mac, ThePointerHasOneHolderWhoLetsGoHoweverItLeaves) {
    start();
    const auto tablet = host.pair({.id = "tablet", .name = "Tablet"});
    if (phone->isClosed())
        phone = host.connect();
    const auto holdButton = [&](Surface& pad) {
        ASSERT_EQ(pad.opening.state, SessionState::active);
        pad.touch(drag, began);
        ASSERT_TRUE(loop.runUntil([&] { return isButtonDown(); }));
    };
    const auto isLetGo = [&] { return loop.runUntil([&] { return !isButtonDown(); }); };

    Surface first(loop, *phone, trackpad);
    holdButton(first);
    const Status refusal = Surface(loop, *tablet, trackpad).opening;
    EXPECT_EQ(refusal.state, SessionState::blocked);
    EXPECT_EQ(refusal.failure, RemoteInputFailure::controllerBusy);
    EXPECT_EQ(refusal.recoveryMessage, "Phone is using this input");

    first.heartbeats.cancel();
    EXPECT_EQ(Surface(loop, *phone, keyboard).opening.state, SessionState::active);
    EXPECT_TRUE(isLetGo()) << "by turning to the keyboard";

    Surface second(loop, *tablet, trackpad);
    holdButton(second);
    second.heartbeats.cancel();
    EXPECT_EQ(second.awaitStatus().recoveryMessage, "Remote input paused because its heartbeat stopped");
    EXPECT_TRUE(isLetGo()) << "by falling silent";

    Surface third(loop, *phone, trackpad);
    holdButton(third);
    third.heartbeats.cancel();
    phone->disconnect();
    EXPECT_TRUE(isLetGo()) << "by disconnecting";

    Surface fourth(loop, *tablet, trackpad);
    holdButton(fourth);
    host.quit();
    EXPECT_TRUE(isLetGo()) << "when the host quits";
}

TEST_F(Mac, AButtonHeldByAKilledHostIsLetGoByTheNext) {
    start();
    ASSERT_NO_FATAL_FAILURE(killWhileDragging(host, *phone));
    ASSERT_TRUE(isButtonDown());
    host.start();
    EXPECT_TRUE(loop.runUntil([&] { return !isButtonDown(); }));
}

TEST_F(Mac, AKeyHeldByAKilledHostIsLetGoByTheNext) {
    const AssistantKey assistant(x11);
    start();
    phone->send(wire_payload::ClientAction{{ClientID::mac, "mac.siri"}});
    ASSERT_TRUE(loop.runUntil([&] { return assistant.isDown(); }));
    host.kill();
    ASSERT_TRUE(assistant.isDown());
    host.start();
    EXPECT_TRUE(loop.runUntil([&] { return !assistant.isDown(); }));
}

TEST_F(Mac, TheKeysLentByAKilledHostAreTakenBackBesideThoseOfAnotherThatLives) {
    notes.start();
    const auto isBound = [&](char32_t character) {
        return KeyboardLayout::current(x11)->keyFor(xkb_utf32_to_keysym(character)).has_value();
    };
    const auto type = [&](TestController& controller, const std::string& text) {
        Surface keys(loop, controller, keyboard);
        ASSERT_EQ(keys.opening.state, SessionState::active);
        const std::string before = notes.value("page");
        keys.send(InsertText{text});
        ASSERT_TRUE(notes.waitForValue("page", before + text)) << notes.value("page");
    };
    const std::u32string first = U"一二三四五六七八";
    const std::u32string second = U"九十百千万円";

    start();
    type(*phone, text::fromScalars(first));
    RunningHost development(loop);
    development.info["CFBundleIdentifier"] = "com.larkfen.velkzarn.helper.dev";
    development.start();
    type(*development.pair({.id = "tablet", .name = "Tablet"}), text::fromScalars(second));
    ASSERT_TRUE(std::ranges::all_of(first + second, isBound));

    host.kill();
    host.start();
    EXPECT_TRUE(loop.runUntil([&] { return std::ranges::none_of(first, isBound); }));
    EXPECT_TRUE(std::ranges::all_of(second, isBound));
}

struct TwoHosts : Mac {
    void SetUp() override {
        notes.start();
        start();
        development.info["CFBundleIdentifier"] = "com.larkfen.velkzarn.helper.dev";
        development.start();
        tablet = development.pair({.id = "tablet", .name = "Tablet"});
    }

    std::u32string page() { return text::scalars(notes.value("page")); }

    /// Types more ideographs than there are spare keys through the ".dev" host, a dozen at a time, so that it
    /// has lent each of them.
    void lendEverySpareKey(Surface& developed) {
        ASSERT_EQ(developed.opening.state, SessionState::active);
        std::u32string many;
        for (char32_t ideograph = U'\u4E00'; many.size() < 24; ++ideograph)
            many += ideograph;
        for (std::size_t start = 0; start < many.size(); start += 12) {
            developed.send(InsertText{text::fromScalars(many.substr(start, 12))});
            ASSERT_TRUE(notes.waitForValue("page", text::fromScalars(many.substr(0, start + 12))))
                << notes.value("page");
        }
    }
    void expectTheReleaseHostToType(const std::string& character) {
        const std::string before = notes.value("page");
        Surface released(loop, *phone, keyboard);
        ASSERT_EQ(released.opening.state, SessionState::active);
        released.send(InsertText{character});
        EXPECT_TRUE(notes.waitForValue("page", before + character)) << notes.value("page");
    }

    RunningHost development{loop};
    std::unique_ptr<TestController> tablet;
};

TEST_F(TwoHosts, TypingAtOnceEachTypesItsOwnCharacters) {
    Surface released(loop, *phone, keyboard);
    Surface developed(loop, *tablet, keyboard);
    ASSERT_EQ(released.opening.state, SessionState::active);
    ASSERT_EQ(developed.opening.state, SessionState::active);
    const auto typedOf = [&](const std::u32string& text) {
        std::u32string typed;
        std::ranges::copy_if(page(), std::back_inserter(typed), [&](char32_t character) {
            return text.find(character) != std::u32string::npos;
        });
        return typed;
    };
    // A few times, since how the two meet differs each time. None of these is on the layout, and together
    // they take nearly all the spare keys. No more than that: a key bound anew while an application that lags
    // has yet to look it up would type the new character, and timing alone cannot tell when it has.
    for (char32_t start = U'\u4E00'; start < U'\u4E00' + 3 * 16; start += 16) {
        std::u32string first, second;
        for (char32_t offset = 0; offset < 8; ++offset) {
            first += start + offset;
            second += start + 8 + offset;
        }
        notes.change(R"({"page": {"value": ""}})"_json);
        ASSERT_TRUE(notes.waitForValue("page", ""));
        released.send(InsertText{text::fromScalars(first)});
        developed.send(InsertText{text::fromScalars(second)});

        ASSERT_TRUE(loop.runUntil([&] { return page().size() >= first.size() + second.size(); }))
            << notes.value("page");
        EXPECT_EQ(typedOf(first), first) << notes.value("page");
        EXPECT_EQ(typedOf(second), second) << notes.value("page");
        EXPECT_EQ(page().size(), first.size() + second.size()) << notes.value("page");
    }
}

TEST_F(TwoHosts, OneThatTypedALongTextGivesTheSpareKeysBackForTheOther) {
    std::u32string many;
    for (char32_t ideograph = U'\u4E00'; many.size() < 300; ++ideograph)
        many += ideograph;
    {
        Surface developed(loop, *tablet, keyboard);
        ASSERT_EQ(developed.opening.state, SessionState::active);
        // A dozen at a time, fewer than the spare keys: a key is bound anew only once the application has
        // shown what it typed before. Timing alone cannot tell when an application that lags, as one on a
        // busy machine does, looks a key up.
        for (std::size_t start = 0; start < many.size(); start += 12) {
            const std::u32string expected = many.substr(0, start + 12);
            developed.send(InsertText{text::fromScalars(many.substr(start, 12))});
            ASSERT_TRUE(loop.runUntil([&] { return page().size() >= expected.size(); })) << page().size();
            const std::u32string typed = page();
            ASSERT_EQ(typed, expected)
                << "differs from character " << std::ranges::mismatch(typed, expected).in1 - typed.begin();
        }
    }
    Surface released(loop, *phone, keyboard);
    ASSERT_EQ(released.opening.state, SessionState::active);
    released.send(InsertText{"瀀"});
    EXPECT_TRUE(loop.runUntil([&] { return page().size() == many.size() + 1 && page().back() == U'瀀'; }))
        << page().size();
}

TEST_F(TwoHosts, TheKeysOfOneThatIsKilledAreTakenByTheOtherThatLives) {
    {
        Surface developed(loop, *tablet, keyboard);
        ASSERT_NO_FATAL_FAILURE(lendEverySpareKey(developed));
        development.kill();
    }
    expectTheReleaseHostToType("瀀");
}

TEST_F(TwoHosts, KeysLentBeforeTheLayoutChangedAreLeftToTheOther) {
    {
        Surface developed(loop, *tablet, keyboard);
        ASSERT_NO_FATAL_FAILURE(lendEverySpareKey(developed));
        // The layout anew unbinds every lent key, and a character on it lends none.
        shell("setxkbmap us");
        const std::string before = notes.value("page");
        developed.send(InsertText{"a"});
        ASSERT_TRUE(notes.waitForValue("page", before + "a")) << notes.value("page");
    }
    expectTheReleaseHostToType("瀀");
}

TEST_F(TwoHosts, AButtonHeldByOneThatIsKilledIsLetGoByTheOtherThatLives) {
    ASSERT_NO_FATAL_FAILURE(killWhileDragging(development, *tablet));
    EXPECT_TRUE(loop.runUntil([&] { return !isButtonDown(); }));
}

TEST_F(TwoHosts, AKeyHeldByOneThatIsKilledIsLetGoByTheOtherThatLives) {
    const AssistantKey assistant(x11);
    tablet->send(wire_payload::ClientAction{{ClientID::mac, "mac.siri"}});
    ASSERT_TRUE(loop.runUntil([&] { return assistant.isDown(); }));
    development.kill();
    EXPECT_TRUE(loop.runUntil([&] { return !assistant.isDown(); }));
}

TEST_F(Mac, AWindowTilesAndRestores) {
    notes.start();
    start();
    const Frame original = frame();
    const std::pair<const char*, Frame> steps[] = {
        {"tileLeft", {0, 0, 640, 800}}, {"tileRight", {640, 0, 640, 800}},
        {"restore", original},          {"maximize", {0, 0, 1280, 800}},
        {"restore", original},          {"maximize", {0, 0, 1280, 800}},
        {"tileLeft", {0, 0, 640, 800}}, {"restore", original}};
    for (const auto& [option, expected] : steps) {
        SCOPED_TRACE(option);
        EXPECT_TRUE(perform("mac.joystick", {.type = Interaction::select, .optionID = option}).success);
        expectFrame(expected);
    }

    EXPECT_TRUE(perform("mac.joystick", {.type = Interaction::select, .optionID = "minimize"}).success);
    EXPECT_TRUE(loop.runUntil([&] { return !activeWindow(x11); }));
    EXPECT_EQ(perform("mac.joystick", {.type = Interaction::select, .optionID = "tileLeft"}).detail,
              "focusedApplicationUnavailable");
}

TEST_F(Mac, ButtonsAndTheJoystickReachTheDesktop) {
    notes.start();
    start();
    const std::pair<const char*, const char*> buttons[] = {{"mac.media.previous", "key Media Previous"},
                                                           {"mac.media.playPause", "key Media Play"},
                                                           {"mac.media.next", "key Media Next"},
                                                           {"mac.escape", "key Esc"},
                                                           {"mac.return", "key Return"},
                                                           {"mac.spotlight", "key Search"}};
    for (const auto& [behavior, event] : buttons) {
        EXPECT_TRUE(perform(behavior).success) << behavior;
        EXPECT_TRUE(notes.waitForEvent(event)) << testing::PrintToString(notes.events());
    }
    for (const char* behavior : {"mac.screenshot", "mac.missionControl", "mac.showDesktop"})
        EXPECT_EQ(perform(behavior).failure, std::nullopt) << behavior;
    EXPECT_EQ(perform("mac.siri").detail, "keyEventUnavailable")
        << "no key of this layout calls an assistant";
    EXPECT_EQ(perform("mac.lockScreen").failure, ClientActionFailure::internalFailure)
        << "there is no logind";

    placePointer(100, 100);
    const Timer held = loop.every(50ms, [&] {
        phone->send(wire_payload::ClientRealtime{
            {.clientID = ClientID::mac,
             .behaviorID = "mac.joystick.pointer",
             .interaction = {.type = Interaction::joystickMove, .x = 1, .y = 0}}});
    });
    EXPECT_TRUE(loop.runUntil([&] { return pointerLocation() == QPoint(1279, 100); }));
}

TEST_F(Mac, ANewlyInstalledApplicationIsListedAndLaunches) {
    start();
    notes.install(RunningHost::home(), "Notes");
    EXPECT_EQ(awaitApplication("org.example.notes").title, "Notes");

    for (int time = 0; time < 2; ++time) {
        EXPECT_EQ(perform("resource.open", {}, "org.example.notes").detail, "Opened Notes");
        EXPECT_EQ(clientWindows(x11).size(), 1U);
    }
    phone->awaitState(ClientID::mac,
                      [](const State& state) { return state.selectedResourceID == "org.example.notes"; });
    EXPECT_EQ(perform("resource.open", {}, "/bin/true").failure, ClientActionFailure::targetNotFound);
}

TEST_F(Mac, IconsArriveAsSquarePNGsWithoutAGraphicalApplication) {
    const Path share = RunningHost::home() / ".local/share";
    const auto drawing = [&](const std::string& name, std::string_view more) {
        writeFileAtomically(share / "icons/hicolor/scalable/apps" / (name + ".svg"),
                            fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="8">
                                <rect width="16" height="8" fill="#f00"/>{}</svg>)",
                                        more));
    };
    const auto bitmap = [&](const std::string& name) {
        QImage image(32, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        create_directories(share / "icons/hicolor/32x32/apps");
        ASSERT_TRUE(image.save((share / "icons/hicolor/32x32/apps" / (name + ".png")).c_str()));
    };
    bitmap("bitmap");
    drawing("drawing", "");
    drawing("styled", R"(<path d="M0 0h1v1z" style="font-family:Sans;font-size:9px;text-anchor:start"/>)");
    drawing("lettered", R"(<text y="2" font-size="1">A</text>)");
    bitmap("lettered");

    const std::string names[] = {"bitmap", "drawing", "styled", "lettered"};
    for (const std::string& name : names)
        writeFileAtomically(
            share / "applications" / (name + ".desktop"),
            fmt::format("[Desktop Entry]\nType=Application\nExec=true\nName={0}\nIcon={0}\n", name));
    start();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        phone->send(wire_payload::ClientRefresh{ClientID::mac});
        phone->send(
            wire_payload::ClientAssetRequest{{ClientID::mac, awaitApplication(name).iconToken.value()}});
        const ClientAsset asset = phone->await<wire_payload::ClientAsset>();
        const QImage icon = QImage::fromData(asset.data.data(), static_cast<int>(asset.data.size()), "PNG");
        ASSERT_EQ(icon.size(), QSize(64, 64));
        EXPECT_EQ(icon.pixel(32, 32), qRgb(255, 0, 0));
        EXPECT_EQ(qAlpha(icon.pixel(32, 2)), 0);
    }
}

TEST_F(Mac, VolumeGoesBothWaysOverOneConnection) {
    start();
    shell("pactl set-sink-volume speakers 40%");
    awaitVolume("40%");
    const std::string findHost = "pactl list short clients | grep velk-zarn-host";
    const std::string connection = shell(findHost);

    EXPECT_TRUE(perform("mac.systemVolume", {Interaction::dial, 3}).success);
    EXPECT_THAT(shell("pactl get-sink-volume speakers"), HasSubstr(" 46%"));
    EXPECT_TRUE(
        perform("mac.systemMute").resultingState.value().behaviorStates.at("mac.systemMute").isActive);
    EXPECT_EQ(shell("pactl get-sink-mute speakers"), "Mute: yes\n");
    EXPECT_EQ(shell(findHost), connection);
}

TEST_F(Mac, ASoundServerThatComesLateOrRestartsIsFound) {
    const ScratchFolder folder;
    const std::string socket = folder / "sound";
    host.environment["PULSE_SERVER"] = "unix:" + socket;
    start();
    EXPECT_EQ(perform("mac.systemMute").detail, "unsupportedOutput");

    for (int time = 0; time < 2; ++time) {
        phone->unread.clear();
        const std::string door = shell("pactl load-module module-native-protocol-unix socket=" + socket);
        awaitVolume("100%");
        phone->unread.clear();
        shell("pactl unload-module " + std::string(text::trimmed(door)));
        awaitVolume(std::nullopt);
    }
}

} // namespace
} // namespace velk::test
