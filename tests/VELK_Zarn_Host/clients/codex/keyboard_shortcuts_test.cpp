#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"
#include "VELK_Zarn_Host/clients/codex/window/accelerator.hpp"
#include "VELK_Zarn_Host/clients/codex/window/keyboard_shortcut_controller.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <fstream>

namespace velk::test {
namespace {

using Commands = CodexKeyboardShortcutController::Commands;

/// The fake keyboard cannot type brackets, so Codex's own shortcuts for back and forward are of no use.
struct CodexShortcuts : testing::Test {
    TestContext<> context;
    FakeDesktop desktop{context.loop};
    Path keymap = context.root / "codex/keybindings.json";
    CodexKeyboardShortcutController shortcuts{keymap.parent_path(), context.defaults, context.loop, desktop};
};

TEST_F(CodexShortcuts, AcceleratorsAreParsedStrictly) {
    EXPECT_EQ(parseAccelerator("cmdorctrl+ALT+B", desktop.input),
              (InjectedKeyStroke{.keyCode = 11, .command = true, .option = true}));
    EXPECT_EQ(parseAccelerator("Shift+5", desktop.input), (InjectedKeyStroke{.keyCode = 23, .shift = true}));
    EXPECT_EQ(parseAccelerator("return", desktop.input), InjectedKeyStroke{.keyCode = 36});
    for (const char* invalid : {"", "Ctrl+", "Ctrl++B", "Ctrl + B", "Hyper+B", "F5", "Cmd+["})
        EXPECT_EQ(parseAccelerator(invalid, desktop.input), std::nullopt) << invalid;
}

TEST_F(CodexShortcuts, InstallingAvoidsCollisionsAndKeepsWhatTheUserWrote) {
    // A number that a value would round.
    const std::string other =
        R"({"command":"other","key":"Ctrl+Alt+Shift+Right","weight":[123456789012345678901234567890,-0.0]})";
    writeFileAtomically(keymap, R"([{"command":"mine","key":"shift+option+cmd+control+v","when":"editing"},
        {"command":"navigateBack","key":null},)" +
                                    other + "]");
    EXPECT_EQ(shortcuts.ensureRealtimeVoiceBinding(false).unavailable, Commands{"navigateForward"});
    EXPECT_NE(readFile(keymap).find(other), std::string::npos);
    EXPECT_EQ(Json::parse(readFile(keymap)),
              R"([{"command":"mine","key":"shift+option+cmd+control+v","when":"editing"},
        {"command":"navigateBack","key":null},{"command":"other","key":"Ctrl+Alt+Shift+Right","weight":[123456789012345678901234567890,-0.0]},
        {"command":"composer.togglePlanMode","key":"CmdOrCtrl+Alt+Shift+P"},
        {"command":"realtimeVoice","key":"Ctrl+Command+Alt+Shift+R"}])"_json);
    EXPECT_EQ(shortcuts.realtimeVoiceShortcutStatus().unusable,
              (Commands{"navigateBack", "navigateForward"}));

    EXPECT_EQ(shortcuts.ensureRealtimeVoiceBinding(true).installed, Commands{"navigateBack"});
    desktop.workspace.start("com.openai.codex");
    EXPECT_EQ(shortcuts.postCommandShortcut("navigateBack"), "Ctrl+Alt+Shift+Left");
}

TEST_F(CodexShortcuts, AStartWithNothingToWriteRemovesTheTemporaryThatAKilledHostLeft) {
    writeFileAtomically(keymap, "[]");
    shortcuts.ensureRealtimeVoiceBinding(false);
    // As a host killed before its rename leaves it: unlocked, beside a keymap that is whole.
    const Path left = keymap.parent_path() / ".velk-zarn-Ab12Cd";
    std::ofstream(left) << "[";
    const std::string whole = readFile(keymap);
    EXPECT_TRUE(shortcuts.ensureRealtimeVoiceBinding(false).installed.empty());
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_EQ(readFile(keymap), whole);
}

TEST_F(CodexShortcuts, AGivenCheckDecidesWhichAcceleratorsAreUsable) {
    CodexKeyboardShortcutController checked(
        keymap.parent_path(), context.defaults, context.loop, desktop, [](std::string_view accelerator) {
            return !accelerator.ends_with("+V") && !accelerator.ends_with("+P") &&
                   !accelerator.ends_with("+B");
        });
    EXPECT_EQ(checked.ensureRealtimeVoiceBinding(false).installed,
              (Commands{"composer.togglePlanMode", "realtimeVoice"}));
    EXPECT_EQ(Json::parse(readFile(keymap)), R"([
        {"command":"composer.togglePlanMode","key":"CmdOrCtrl+Alt+Shift+L"},
        {"command":"realtimeVoice","key":"Ctrl+Command+Alt+Shift+R"}])"_json);
    EXPECT_EQ(checked.realtimeVoiceShortcutStatus().unusable, Commands{});
    // Codex's own brackets pass the check, but cannot be typed here.
    desktop.workspace.start("com.openai.codex");
    EXPECT_EQ(failureOf([&] { checked.postCommandShortcut("navigateBack"); }),
              "The Codex shortcut cannot be typed on this keyboard");
    // The check chooses what to install; what is bound is posted whenever it can be typed.
    EXPECT_EQ(checked.postCommandShortcut("toggleSidebar"), "CmdOrCtrl+B");
}

TEST_F(CodexShortcuts, TheStatusReadsTheKeymapAgainOnlyOnceItMayHaveChanged) {
    const auto writeDated = [&](const std::string& contents) {
        std::filesystem::create_directories(keymap.parent_path());
        std::ofstream(keymap) << contents;
        const std::chrono::sys_days longAgo = std::chrono::year{2020} / 1 / 1;
        std::filesystem::last_write_time(
            keymap, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(longAgo)));
    };
    const std::string bound = R"([{"command":"realtimeVoice","key":"Ctrl+Command+Alt+Shift+V"}])";
    std::string unbound = bound;
    unbound.replace(unbound.find("realtimeVoice"), 13, "somethingElse");
    writeDated(bound);
    EXPECT_TRUE(shortcuts.realtimeVoiceShortcutStatus().usable.contains("realtimeVoice"));
    // The same size and date in the same file: no sign of a change, so it is not read.
    writeDated(unbound);
    EXPECT_TRUE(shortcuts.realtimeVoiceShortcutStatus().usable.contains("realtimeVoice"));
    writeDated(unbound + " ");
    EXPECT_FALSE(shortcuts.realtimeVoiceShortcutStatus().usable.contains("realtimeVoice"));
}

TEST_F(CodexShortcuts, AKeymapThatIsNotUnderstoodIsLeftAlone) {
    for (const char* contents :
         {"{}", "[1]", R"([{"key":"A"}])", R"([{"command":"a","key":1}])", "[ // comment\n]"}) {
        writeFileAtomically(keymap, contents);
        EXPECT_THROW(shortcuts.ensureRealtimeVoiceBinding(true), CodexKeyboardShortcutError) << contents;
        EXPECT_EQ(readFile(keymap), contents);
    }
}

TEST_F(CodexShortcuts, AByteOrderMarkIsKeptAndTheUsersBindingsWithIt) {
    for (const std::string entries : {R"([{"command":"a","key":"Ctrl+1"},{"command":"b","key":"Ctrl+2"}])",
                                      R"([{"command":"a"},{"command":"b"}])"}) {
        writeFileAtomically(keymap, "\xEF\xBB\xBF" + entries);
        shortcuts.ensureRealtimeVoiceBinding(false);
        const std::string written = readFile(keymap);
        EXPECT_TRUE(written.starts_with("\xEF\xBB\xBF[")) << written;
        const Json read = Json::parse(written);
        ASSERT_GE(read.elements().size(), 4u) << written;
        EXPECT_EQ(read.elements()[0], Json::parse(entries).elements()[0]);
        EXPECT_EQ(read.elements()[1], Json::parse(entries).elements()[1]);
    }
}

TEST_F(CodexShortcuts, AVoiceBindingInstalledWhileCodexRunsNeedsOneRestart) {
    desktop.workspace.start("com.openai.codex");
    desktop.workspace.launchedAt = context.loop.date() - 5min;
    shortcuts.ensureRealtimeVoiceBinding(false);
    EXPECT_TRUE(shortcuts.realtimeVoiceShortcutStatus().needsRestart);

    context.loop.run(relaunchCodexApplication(desktop.workspace));
    EXPECT_EQ(currentCodexApplication(desktop.workspace)->processIdentifier, 4002);
    desktop.workspace.launchedAt = context.loop.date() + 1min;
    EXPECT_FALSE(shortcuts.realtimeVoiceShortcutStatus().needsRestart);
    EXPECT_TRUE(context.defaults.value("codex.realtimeVoiceBindingInstalledAt").isNull());
}

TEST_F(CodexShortcuts, OnlyNineSlotsHaveAKey) {
    desktop.workspace.start("com.openai.codex");
    for (const std::int64_t slot : {-1, 9})
        EXPECT_EQ(failureOf([&] { context.loop.run(shortcuts.activateSlot(slot)); }),
                  "Codex has no shortcut for this command");
}

} // namespace
} // namespace velk::test
