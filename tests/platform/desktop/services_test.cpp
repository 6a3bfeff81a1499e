#include "automation/application_activator.hpp"
#include "automation/keep_awake_service.hpp"
#include "automation/pasteboard_transaction.hpp"
#include "automation/scripted_paste.hpp"
#include "automation/system_audio_service.hpp"
#include "platform/desktop/desktop_test.hpp"
#include "platform/linux/desktop/application_locator.hpp"
#include "platform/linux/desktop/linux_workspace.hpp"
#include "platform/linux/desktop/x11_pasteboard.hpp"
#include "platform/paths.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <fcntl.h>
#include <fmt/core.h>

#include <csignal>

namespace velk::test {
namespace {

using testing::HasSubstr;

struct Clipboard : DesktopTest {
    /// The programs that `copy` started serve the clipboard until somebody else takes it, and would hand
    /// their copy to the next test.
    ~Clipboard() override {
        X11Connection x11(loop);
        xcb_set_selection_owner(x11, XCB_NONE, x11.atom("CLIPBOARD"), XCB_CURRENT_TIME);
        x11.sync();
    }

    /// Gives the clipboard to another program. It serves the selection from a session of its own, since the
    /// command's group ends once it is answered.
    void copy(const std::string& data, const std::string& type = "UTF8_STRING") {
        writeFileAtomically(home / "copied", data);
        const auto before = desktop.pasteboard.changeCount();
        // In a session of its own, as the group of a command ends with it.
        shell(fmt::format("setsid xclip -selection clipboard -t {} <{}/copied >/dev/null 2>&1", type,
                          home.path().native()));
        ASSERT_TRUE(loop.runUntil([&] { return desktop.pasteboard.changeCount() > before; }));
    }
    std::string paste(const std::string& type = "UTF8_STRING") {
        return shell("xclip -o -selection clipboard -t " + type);
    }
};

TEST_F(Clipboard, AScriptedPasteIsServedWhileItWaitsAndThenRestores) {
    StandInApplication application(loop, editor("chat"));
    const auto target = AutomationTarget::process(application.start());
    copy("the user's");

    EXPECT_EQ(loop.run(scriptedPaste(desktop, "héllo 日本", target, 3s)), PasteOutcome::posted);
    EXPECT_TRUE(application.waitForValue("composer", "héllo 日本"));
    EXPECT_EQ(paste(), "the user's");
}

TEST_F(Clipboard, AScriptedPasteFindsItsKeyOnAnotherLayout) {
    shell("setxkbmap us -variant dvorak");
    StandInApplication application(loop, editor("chat"));
    const auto target = AutomationTarget::process(application.start());

    EXPECT_EQ(loop.run(scriptedPaste(desktop, "dictated", target, 3s)), PasteOutcome::posted);
    EXPECT_TRUE(application.waitForValue("composer", "dictated"));
}

TEST_F(Clipboard, ASlowReaderStillGetsThePastedText) {
    copy("the user's");
    // This clock stands still, so only the reader can end the wait.
    ManualLoop clock;
    TaskScope scope(clock);
    const auto pasting = scope.spawn([&]() -> Task<> { co_await scriptedPaste(desktop, "dictated", {}); });
    const auto before = desktop.pasteboard.changeCount();
    ASSERT_TRUE(clock.waitUntil([&] { return desktop.pasteboard.changeCount() > before; }));
    clock.advance(1s);

    EXPECT_EQ(paste(), "dictated");
    clock.drain();
    EXPECT_FALSE(pasting.isRunning());
    EXPECT_EQ(paste(), "the user's");
}

TEST_F(Clipboard, RestoresLargeDataOrEmptinessButNeverOverANewerCopy) {
    const auto borrow = [&](const std::function<void()>& meanwhile) {
        const auto transaction = loop.run(PasteboardTransaction::begin(desktop.pasteboard));
        const auto changeCount = transaction.replaceText("borrowed");
        EXPECT_EQ(paste(), "borrowed");
        meanwhile();
        transaction.restore(changeCount);
    };

    borrow([] {});
    EXPECT_EQ(paste(), "");

    // Too large for one message, in either direction.
    std::string image(3'000'000, '\0');
    std::ranges::generate(image, [next = 0]() mutable { return static_cast<char>(++next % 251); });
    copy(image, "image/png");
    borrow([] {});
    EXPECT_EQ(paste("image/png | cmp - " + (home / "copied").native() + " && echo same"), "same\n");

    borrow([&] { copy("newer"); });
    EXPECT_EQ(paste(), "newer");
}

/// Owns CLIPBOARD and sends one of its types in pieces for ever, between two that it sends whole.
class EndlessOwner : Pinned {
public:
    EndlessOwner(EventLoop& loop, std::size_t pieceBytes)
        : x11_(loop),
          window_(x11_.createHiddenWindow()),
          piece_(pieceBytes, 'x'),
          events_(x11_.events().subscribe([this](const xcb_generic_event_t& event) { handle(event); })) {
        xcb_set_selection_owner(x11_, window_, x11_.atom("CLIPBOARD"), XCB_CURRENT_TIME);
        // Done before any other client asks who owns it.
        x11_.sync();
    }

    std::size_t sent = 0;

private:
    void handle(const xcb_generic_event_t& event) {
        if (const auto* request = eventAs<xcb_selection_request_event_t>(event, XCB_SELECTION_REQUEST))
            answer(*request);
        const auto* change = eventAs<xcb_property_notify_event_t>(event, XCB_PROPERTY_NOTIFY);
        if (change && change->state == XCB_PROPERTY_DELETE &&
            sending_.contains({change->window, change->atom})) {
            xcb_change_property(x11_, XCB_PROP_MODE_REPLACE, change->window, change->atom,
                                x11_.atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(piece_.size()),
                                piece_.data());
            x11_.flush();
            sent += piece_.size();
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        const xcb_atom_t targets[] = {x11_.atom("TARGETS"), x11_.atom("text/plain"), x11_.atom("UTF8_STRING"),
                                      x11_.atom("text/html")};
        const auto set = [&](xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data) {
            xcb_change_property(x11_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, type,
                                format, count, data);
        };
        if (request.target == targets[0]) {
            set(XCB_ATOM_ATOM, 32, std::size(targets), targets);
        } else if (request.target == targets[1]) {
            set(targets[1], 8, 4, "kept");
        } else if (request.target == targets[3]) {
            set(targets[3], 8, 11, "<b>kept</b>");
        } else {
            x11_.selectEvents(request.requestor, XCB_EVENT_MASK_PROPERTY_CHANGE);
            const std::uint32_t size = 1;
            set(x11_.atom("INCR"), 32, 1, &size);
            sending_.insert({request.requestor, request.property});
        }
        xcb_selection_notify_event_t notice{.response_type = XCB_SELECTION_NOTIFY,
                                            .time = request.time,
                                            .requestor = request.requestor,
                                            .selection = request.selection,
                                            .target = request.target,
                                            .property = request.property};
        xcb_send_event(x11_, false, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notice));
        x11_.flush();
    }

    X11Connection x11_;
    xcb_window_t window_;
    std::string piece_;
    std::set<std::pair<xcb_window_t, xcb_atom_t>> sending_;
    Subscription events_;
};

TEST_F(Clipboard, ACopyLeavesOutATypeThatNeverEnds) {
    const EndlessOwner owner(loop, 200'000);
    EXPECT_EQ(
        loop.run(desktop.pasteboard.capture(), 60s),
        (PasteboardSnapshot{{{.values = {{"text/plain", "kept"}, {"text/html", "<b>kept</b>"}}}}, false}));
    EXPECT_GE(owner.sent, PasteboardSnapshot::maximumBytes - 64);
    EXPECT_LT(owner.sent, PasteboardSnapshot::maximumBytes + 2 * 200'000);
}

TEST_F(Clipboard, ACopyEndsInItsTimeHoweverOftenItsOwnerAnswers) {
    ManualLoop clock;
    X11Pasteboard pasteboard(clock);
    const EndlessOwner owner(clock, 1);
    TaskScope scope(clock);
    const Promise<PasteboardSnapshot> copied;
    scope.spawn(copied.settleWith(pasteboard.capture()));
    Duration waited{};
    for (; waited <= 2 * PasteboardSnapshot::longestCopy && !copied.isSettled(); waited += 1s) {
        const std::size_t before = owner.sent;
        ASSERT_TRUE(clock.waitUntil([&] { return copied.isSettled() || owner.sent > before; }));
        clock.advance(1s);
    }
    ASSERT_TRUE(copied.isSettled());
    EXPECT_LE(waited, PasteboardSnapshot::longestCopy + 1s);
    EXPECT_EQ(clock.run(copied.wait()), (PasteboardSnapshot{{{.values = {{"text/plain", "kept"}}}}, false}));
}

TEST_F(Clipboard, AReaderThatStopsAskingForPiecesLosesItsTransfer) {
    ManualLoop clock;
    X11Pasteboard pasteboard(clock);
    ASSERT_TRUE(pasteboard.writeText(std::string(1'000'000, 'x')));
    X11Connection reader(clock);
    const xcb_window_t window = reader.createHiddenWindow();
    reader.selectEvents(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
    const xcb_atom_t pieces = reader.atom("_PIECES");
    int answers = 0;
    int piecesSet = 0;
    const auto events = reader.events().subscribe([&](const xcb_generic_event_t& event) {
        if (eventAs<xcb_selection_notify_event_t>(event, XCB_SELECTION_NOTIFY))
            ++answers;
        const auto* change = eventAs<xcb_property_notify_event_t>(event, XCB_PROPERTY_NOTIFY);
        if (change && change->atom == pieces && change->state == XCB_PROPERTY_NEW_VALUE)
            ++piecesSet;
    });
    const auto ask = [&](const char* target, xcb_atom_t property) {
        const int before = answers;
        xcb_convert_selection(reader, window, reader.atom("CLIPBOARD"), reader.atom(target), property,
                              XCB_CURRENT_TIME);
        reader.flush();
        return clock.waitUntil([&] { return answers > before; });
    };
    // Taking a piece asks for the next.
    const auto takePiece = [&] {
        xcb_delete_property(reader, window, pieces);
        reader.flush();
    };

    ASSERT_TRUE(ask("UTF8_STRING", pieces));
    const int incremental = piecesSet;
    takePiece();
    ASSERT_TRUE(clock.waitUntil([&] { return piecesSet > incremental; }));
    clock.advance(PasteboardSnapshot::longestCopy);
    takePiece();
    // Answered in order: by this answer, any further piece has been set.
    ASSERT_TRUE(ask("TARGETS", reader.atom("_FENCE")));
    EXPECT_EQ(piecesSet, incremental + 1);
}

TEST_F(Clipboard, OneTypeMayFillTheCopyAndOneByteMoreLeavesThePasteboardAlone) {
    const std::string type = "image/png";
    std::string image(PasteboardSnapshot::maximumBytes - type.size(), '\0');
    std::ranges::generate(image, [next = 0]() mutable { return static_cast<char>(++next % 251); });
    copy(image, type);
    const auto whole = loop.run(desktop.pasteboard.capture(), 60s);
    EXPECT_TRUE(whole.isComplete);
    EXPECT_EQ(whole.bytes(), PasteboardSnapshot::maximumBytes);

    copy(image + "x", type);
    const auto changeCount = desktop.pasteboard.changeCount();
    EXPECT_EQ(loop.run(scriptedPaste(desktop, "dictated", {}), 60s), PasteOutcome::copyIncomplete);
    EXPECT_EQ(desktop.pasteboard.changeCount(), changeCount);
    EXPECT_EQ(paste(type + " | cmp - " + (home / "copied").native() + " && echo same"), "same\n");
}

using Applications = DesktopTest;

TEST_F(Applications, AreLaunchedOnceAndThenBroughtToTheFront) {
    StandInApplication chat(loop, editor("com.example.chat"));
    StandInApplication other(loop, editor("cursor"));
    chat.install(home.path(), "Chat", "2.5");
    int changes = 0;
    const auto listener = desktop.workspace.runningApplicationsChanged().subscribe([&] { ++changes; });
    const auto comesToFront = [&](std::string_view identifier) {
        return loop.runUntil([&] { return desktop.workspace.frontmostBundleIdentifier() == identifier; });
    };

    const ApplicationActivator activator(desktop.workspace);
    const auto launched = loop.run(activator.activate("com.example.chat"));
    EXPECT_EQ(launched.version, "2.5");
    EXPECT_TRUE(comesToFront("com.example.chat"));
    shell("xdotool getactivewindow windowminimize --sync");

    const ProcessID otherProcess = other.start();
    EXPECT_TRUE(comesToFront("com.todesktop.230313mzl4w4u92"));
    EXPECT_EQ(loop.run(activator.activate("com.example.chat")), launched);
    EXPECT_TRUE(comesToFront("com.example.chat"));

    ::kill(otherProcess, SIGKILL);
    EXPECT_TRUE(loop.runUntil([&] { return changes == 3; }));
    EXPECT_EQ(activator.runningApplications(), std::vector{launched});
}

TEST_F(Applications, AreReadOffTheMainLoopAndAnActivationWaitsForWhatWasJustInstalled) {
    StandInApplication chat(loop, editor("com.example.chat"));
    StandInApplication notes(loop, editor("com.example.notes", 500));
    chat.install(home.path(), "Chat", "2.5");
    // Its reading, under way, must touch nothing once it is gone.
    auto gone = std::make_unique<LinuxWorkspace>(loop, children, home.path());
    loop.run(yield());
    gone.reset();

    LinuxWorkspace workspace(loop, children, home.path());
    // Made without waiting for the reading, which only a turn of the loop can take up: a post that raced the
    // reading's answer would tell nothing on a busy machine.
    EXPECT_TRUE(workspace.installedApplications()->empty());
    const ApplicationActivator activator(workspace);
    EXPECT_EQ(loop.run(activator.activate("com.example.chat")).version, "2.5");

    // What the last reading lacks is read again before the answer.
    notes.install(home.path(), "Notes", "1.0");
    EXPECT_EQ(loop.run(activator.activate("com.example.notes")).version, "1.0");
    EXPECT_EQ(workspace.installedApplications(), workspace.installedApplications());
}

TEST_F(Applications, OneRunningAtTheStartIsBroughtToTheFrontRatherThanOpenedAgain) {
    // Its window names no entry: only the entry's window class tells whose it is.
    StandInApplication chat(loop, editor("chatwindow"));
    appendToFile(Path(*environmentVariable("XDG_DATA_HOME")) / "applications/com.example.chat.desktop",
                 "[Desktop Entry]\nType=Application\nName=Chat\nExec=/nonexistent/chat\n"
                 "StartupWMClass=chatwindow\n");
    const ProcessID running = chat.start();

    LinuxWorkspace workspace(loop, children, home.path());
    const ApplicationActivator activator(workspace);
    EXPECT_EQ(loop.run(activator.activate("com.example.chat")).processIdentifier, running);
}

TEST_F(Applications, DesktopEntriesAreFoundAndAFailedLaunchSaysWhy) {
    const Path entries = Path(*environmentVariable("XDG_DATA_HOME")) / "applications";
    appendToFile(entries / "claude-desktop.desktop",
                 "[Desktop Entry]\nType=Application\nName=Claude\nExec=sh -c \"exit 3\" %U\n");
    appendToFile(entries / "gone.desktop", "[Desktop Entry]\nType=Application\nExec=true\nHidden=true\n");

    loop.run(desktop.workspace.installedApplicationsRead());
    const auto found = desktop.workspace.installedApplication("com.anthropic.claudefordesktop");
    EXPECT_THAT(found.value().command, testing::ElementsAre("sh", "-c", "exit 3"));
    const auto activate = [&](std::string identifier) {
        return failureOf([&] { loop.run(ApplicationActivator(desktop.workspace).activate(identifier)); });
    };
    EXPECT_EQ(activate(found->bundleIdentifier),
              "Application com.anthropic.claudefordesktop could not be activated: It exited with status 3");
    EXPECT_EQ(activate("gone"), "Application gone is not installed");

    // Every name is sent to every controller: one may not fill a message, nor an entry the memory.
    const std::string entry = "[Desktop Entry]\nType=Application\nExec=true\nName=";
    const auto name = [&](std::size_t characters) {
        std::string text;
        for (std::size_t index = 0; index < characters; ++index)
            text += "é";
        return text;
    };
    appendToFile(entries / "long.desktop", entry + name(ApplicationLocator::longestName) + "\n");
    appendToFile(entries / "longest.desktop", entry + name(ApplicationLocator::longestName / 2) + "\n");
    appendToFile(entries / "huge.desktop",
                 entry + std::string(ApplicationLocator::largestDescription, 'x') + "\n");
    loop.run(desktop.workspace.installedApplicationsRead());
    EXPECT_EQ(desktop.workspace.installedApplication("long").value().name,
              name(ApplicationLocator::longestName / 2));
    EXPECT_EQ(desktop.workspace.installedApplication("longest").value().name,
              name(ApplicationLocator::longestName / 2));
    EXPECT_FALSE(desktop.workspace.installedApplication("huge"));
}

TEST_F(Applications, AnAgentIsKnownByItsWindowsWhateverItsEntryIsCalled) {
    const Path entries = Path(*environmentVariable("XDG_DATA_HOME")) / "applications";
    const std::string common = "[Desktop Entry]\nType=Application\nStartupWMClass=Cursor\n";
    appendToFile(entries / "a-link-handler.desktop", common + "Exec=editor --open-url\nNoDisplay=true\n");
    appendToFile(entries / "appimagekit_1f3a-Cursor.desktop", common + "Exec=editor\n");
    StandInApplication application(loop, editor("cursor"));
    application.start();

    constexpr auto cursor = "com.todesktop.230313mzl4w4u92";
    EXPECT_TRUE(loop.runUntil([&] { return desktop.workspace.runningApplication(cursor).has_value(); }));
    loop.run(desktop.workspace.installedApplicationsRead());
    EXPECT_THAT(desktop.workspace.installedApplication(cursor).value().command,
                testing::ElementsAre("editor"));
}

TEST(ApplicationCatalog, AReadingUnderWayWhenTheLoopEndsIsLetGoOfWithoutIt) {
    const ScratchFolder home;
    appendToFile(
        home / "Applications/Tool.app/Contents/Info.plist",
        "<plist><dict><key>CFBundleIdentifier</key><string>com.example.tool</string></dict></plist>");
    // The loop drops the reading's result with the events that it never ran.
    auto loop = std::make_unique<RealLoop>();
    auto locator = std::make_unique<ApplicationLocator>(*loop, home.path());
    loop->run(yield());
    locator.reset();
    loop.reset();
}

TEST(ApplicationCatalog, AWindowThatNamesNoEntryIsKnownByTheFirstThatRunsItsProgramOrHoldsIt) {
    const ScratchFolder root;
    const ApplicationLocator::Folders folders{{root / "Applications"}, {root / "applications"}};
    appendToFile(
        root / "Applications/Tool.app/Contents/Info.plist",
        "<plist><dict><key>CFBundleIdentifier</key><string>com.example.bundled</string></dict></plist>");
    const std::string entry = "[Desktop Entry]\nType=Application\nExec=";
    // With arguments, the program may run any number of applications.
    appendToFile(root / "applications/a-script.desktop", entry + "python3 /opt/script.py\n");
    appendToFile(root / "applications/b-tool.desktop", entry + "/usr/bin/velk-tool --window %U\n");
    appendToFile(root / "applications/c-tool.desktop", entry + "velk-tool\n");
    appendToFile(root / "applications/d-tool.desktop", entry + "/opt/velk-tool\n");
    const ApplicationLocator::Catalog catalog(folders);

    const std::pair<Path, std::optional<std::string>> cases[] = {
        {"/opt/bin/velk-tool", "c-tool"},
        {root / "Applications/Tool.app/Contents/MacOS/velk-tool", "com.example.bundled"},
        {root / "Applications/Tool.app", std::nullopt},
        {root / "Applications/Tool.apple/velk", std::nullopt},
        {"/usr/bin/python3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [executable, expected] : cases) {
        const InstalledApplication* found = catalog.identify({{"Unnamed", "unnamed"}, executable});
        EXPECT_EQ(found ? std::optional(found->bundleIdentifier) : std::nullopt, expected) << executable;
    }
}

TEST_F(Applications, AURLGoesToTheOpenerAsOneArgument) {
    writeScript(home / "bin/xdg-open", R"(printf %s "$1" >"${0%/*}/opened"; [ "$1" != bad: ])");
    ::setenv("PATH", ((home / "bin:").native() + *environmentVariable("PATH")).c_str(), 1);

    EXPECT_FALSE(loop.run(desktop.workspace.openURL("bad:")));
    EXPECT_TRUE(loop.run(desktop.workspace.openURL("chat://a b;$(c)")));
    EXPECT_EQ(readFile(home / "bin/opened"), "chat://a b;$(c)");
}

using Machine = DesktopTest;

TEST_F(Machine, VolumeAndMuteAgreeWithTheSoundServer) {
    const SystemAudioService audio(desktop.audio);
    loop.run(audio.setVolume(0.3));
    loop.run(audio.setMuted(true));
    EXPECT_THAT(shell("pactl get-sink-volume speakers"), HasSubstr(" 30%"));
    EXPECT_EQ(shell("pactl get-sink-mute speakers"), "Mute: yes\n");

    shell("pactl set-sink-volume speakers 75%; pactl set-sink-mute speakers 0");
    EXPECT_EQ(loop.run(audio.state()), (SystemAudioState{0.75, false, true, true}));
}

TEST_F(Machine, HoldsALogindInhibitorWhileItStaysAwake) {
    struct Logind final : QDBusVirtualObject {
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
            EXPECT_EQ(call.member(), "Inhibit");
            EXPECT_EQ(call.arguments(), (QVariantList{"idle", "VELK Zarn Host", "a reason", "block"}));
            int ends[2];
            EXPECT_EQ(::pipe2(ends, O_NONBLOCK), 0);
            inhibitor = FileDescriptor(ends[0]);
            const FileDescriptor theirs(ends[1]);
            return bus.send(call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(theirs.get()))));
        }
        bool isReleased() const {
            char byte = 0;
            return ::read(inhibitor.get(), &byte, 1) == 0;
        }

        FileDescriptor inhibitor;
    } logind;
    QDBusConnection bus = QDBusConnection::systemBus();
    ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/login1", &logind));
    ASSERT_TRUE(bus.registerService("org.freedesktop.login1"));

    Subscription assertion = loop.run(desktop.power.preventIdleSleep("a reason"));
    loop.runFor(100ms);
    EXPECT_FALSE(logind.isReleased());
    assertion.cancel();
    EXPECT_TRUE(loop.runUntil([&] { return logind.isReleased(); }));
    bus.unregisterService("org.freedesktop.login1");
    bus.unregisterObject("/org/freedesktop/login1");
}

TEST_F(Machine, WithoutLogindStaysAwakeOnlyThroughAPowerManagerAndNeverPretends) {
    struct PowerManager final : QDBusVirtualObject {
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
            calls.push_back(call.member().toStdString() + " " +
                            call.arguments().constLast().toString().toStdString());
            return bus.send(call.member() == "Inhibit" ? call.createReply(QVariant::fromValue(7U))
                                                       : call.createReply());
        }
        std::vector<std::string> calls;
    };

    KeepAwakeService keepAwake(desktop.power);
    EXPECT_THROW(loop.run(keepAwake.enable(60)), AutomationError);

    PowerManager manager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/PowerManagement/Inhibit", &manager));
    ASSERT_TRUE(bus.registerService("org.freedesktop.PowerManagement"));
    EXPECT_NO_THROW(loop.run(keepAwake.enable(60)));
    keepAwake.disable();
    EXPECT_TRUE(loop.runUntil([&] { return manager.calls.size() == 2; }));
    EXPECT_THAT(manager.calls, testing::ElementsAre("Inhibit VELK Zarn adapter Keep Awake", "UnInhibit 7"));
    bus.unregisterService("org.freedesktop.PowerManagement");
    bus.unregisterObject("/org/freedesktop/PowerManagement/Inhibit");

    // This X server has no DPMS.
    EXPECT_FALSE(desktop.power.sleepDisplays());
}

TEST(NoDesktop, EveryServiceFailsByItself) {
    ::setenv("DISPLAY", "", 1);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"})
        ::setenv(name, "unix:path=/nonexistent", 1);
    ::setenv("PULSE_SERVER", "unix:/nonexistent", 1);
    ChildProcesses children;
    RealLoop loop;
    const LinuxDesktop platform(loop, children, "/nonexistent");
    const DesktopServices desktop = platform;

    EXPECT_FALSE(desktop.input.isTrusted());
    EXPECT_FALSE(desktop.input.postKeyStroke({}, AutomationTarget::process(1)));
    EXPECT_FALSE(desktop.input.postPointerMove({}, {}));
    EXPECT_FALSE(desktop.input.keyStrokeForCharacter("a", false, false, {}, {}));
    EXPECT_FALSE(desktop.workspace.frontmostApplication());
    EXPECT_FALSE(desktop.accessibility.isTrusted());
    EXPECT_FALSE(desktop.accessibility.applicationElement(1).rawAttributeValue("AXRole"));
    EXPECT_EQ(loop.run(scriptedPaste(desktop, "text", {})), PasteOutcome::writeFailed);
    EXPECT_EQ(loop.run(desktop.audio.state()), SystemAudioState{});
    EXPECT_FALSE(loop.run(desktop.audio.setMuted(true)));
    EXPECT_FALSE(loop.run(desktop.power.preventIdleSleep("test")));
}

} // namespace
} // namespace velk::test
