// The bridge to the Codex window, through the real desktop. What controllers can reach is tested end to end.

#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"
#include "VELK_Zarn_Host/clients/codex/window/foreground_composer_bridge.hpp"
#include "VELK_Zarn_Host/clients/codex/window/keyboard_shortcut_controller.hpp"
#include "VELK_Zarn_Host/clients/codex/window/sidebar_accessibility_reader.hpp"
#include "platform/linux/desktop/linux_desktop.hpp"
#include "support/expectations.hpp"
#include "support/stand_in/stand_in_application.hpp"
#include "support/test_context.hpp"

#include <cstdlib>

namespace velk::test {
namespace {

/// Whether the accessibility registry has been asked for object events, by anyone.
bool areObjectEventsRequested() {
    return std::system("bus=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
                       "org.a11y.Bus.GetAddress | tr -d ' ') && dbus-send --bus=\"$bus\" --print-reply "
                       "--dest=org.a11y.atspi.Registry /org/a11y/atspi/registry "
                       "org.a11y.atspi.Registry.GetRegisteredEvents | grep -qi 'string \"object:'") == 0;
}

struct CodexWindow : testing::Test {
    /// The stand-in, like any Qt application, asks which events are wanted only when it starts, and the
    /// desktop asks for them in the background: a busy machine could start the stand-in first.
    bool awaitObjectEventsRequested() {
        for (const Instant deadline = loop.now() + 20s; loop.now() < deadline; loop.runFor(50ms))
            if (areObjectEventsRequested())
                return true;
        return false;
    }

    TestContext<RealLoop> context;
    RealLoop& loop = context.loop;
    StandInApplication window{loop, R"({"identifier": "com.openai.codex", "frame": [0, 0, 800, 600],
        "onKey": {"Esc": {"effort": {"expanded": false}}},
        "children": [
            {"title": "Tasks", "frame": [0, 0, 200, 280], "children": [
                {"id": "top", "role": "button", "title": "Second"},
                {"id": "below", "role": "button", "title": "First"}]},
            {"frame": [200, 400, 600, 200], "children": [
                {"id": "composer", "role": "textArea", "frame": [200, 400, 600, 100], "focused": true},
                {"role": "button", "title": "Add files", "frame": [200, 520, 80, 40]},
                {"id": "effort", "role": "popUpButton", "title": "High", "frame": [300, 520, 80, 40],
                 "onPress": {"effort": {"expanded": true}}},
                {"role": "button", "title": "Send", "frame": [700, 520, 80, 40]}]}]})"_json};
    Path bundle = window.install(context.paths.home, "ChatGPT");
    LinuxDesktop platform{loop, context.children, context.paths.home};
    DesktopServices desktop = platform;
    const bool areEventsRequested = awaitObjectEventsRequested();
    ProcessID process = window.start();
};

TEST_F(CodexWindow, TheSidebarIsReadAndTheComposerOperated) {
    CodexSidebarAccessibilityReader sidebar(desktop);
    CodexForegroundComposerBridge composer(desktop, context.observability);
    ASSERT_TRUE(
        loop.runUntil([&] { return desktop.accessibility.isTrusted() && composer.isCodexFrontmost(); }));
    EXPECT_EQ(loop.run(sidebar.readTaskTitles()), (std::vector<std::string>{"Second", "First"}));

    loop.run(composer.pasteTranscript(" héllo\n"));
    EXPECT_TRUE(window.waitForValue("composer", "héllo"));

    EXPECT_EQ(loop.run(composer.navigateComposer(1)).targetID, "add-context");
    EXPECT_EQ(loop.run(composer.navigateComposer(1)).targetID, "reasoning");
    loop.run(composer.activateComposerControl());
    ASSERT_TRUE(window.waitForEvent("press effort"));
    EXPECT_TRUE(loop.run(composer.navigateComposer(1)).isMenuOpen);
    loop.run(composer.cancelComposerControl());
    EXPECT_TRUE(window.waitForEvent("key Down"));
    EXPECT_TRUE(window.waitForEvent("key Esc"));
}

TEST_F(CodexWindow, ASidebarThatHasBeenReadIsObserved) {
    ASSERT_TRUE(areEventsRequested);
    CodexSidebarAccessibilityReader sidebar(desktop);
    int changes = 0;
    sidebar.onChange = [&] { ++changes; };
    ASSERT_TRUE(loop.runUntil([&] { return desktop.accessibility.isTrusted(); }));
    EXPECT_EQ(loop.run(sidebar.readTaskTitles()), (std::vector<std::string>{"Second", "First"}));

    // The reader's observation starts in the background, so the rows are swapped until it tells.
    std::vector<std::string> order{"Second", "First"};
    for (const Instant deadline = loop.now() + 20s; changes == 0 && loop.now() < deadline;) {
        std::ranges::reverse(order);
        window.change(Json::Object{{"top", Json::Object{{"title", order[0]}}},
                                   {"below", Json::Object{{"title", order[1]}}}});
        std::ignore = loop.runUntil([&] { return changes > 0; }, 2 * Accessibility::changeInterval);
    }
    ASSERT_GT(changes, 0);
    EXPECT_EQ(loop.run(sidebar.readTaskTitles()), order);

    sidebar.stopObserving();
    changes = 0;
    window.change(R"({"top": {"title": "Second"}, "below": {"title": "First"}})"_json);
    loop.runFor(2 * Accessibility::changeInterval);
    EXPECT_EQ(changes, 0);
}

TEST_F(CodexWindow, RelaunchingEndsTheNeedForARestart) {
    CodexKeyboardShortcutController shortcuts(context.paths.home, context.defaults, loop, desktop);
    EXPECT_EQ(shortcuts.ensureRealtimeVoiceBinding(false).installed,
              (std::set<std::string>{"composer.togglePlanMode", "realtimeVoice"}));
    EXPECT_TRUE(shortcuts.realtimeVoiceShortcutStatus().needsRestart);

    loop.run(relaunchCodexApplication(desktop.workspace));
    EXPECT_NE(currentCodexApplication(desktop.workspace).value().processIdentifier, process);
    EXPECT_FALSE(shortcuts.realtimeVoiceShortcutStatus().needsRestart);
    EXPECT_EQ(shortcuts.postCommandShortcut("navigateBack"), "CmdOrCtrl+[");
    EXPECT_TRUE(window.waitForEvent("key Ctrl+["));
}

} // namespace
} // namespace velk::test
