// The client on a real desktop: a stand-in for Claude's window, read through AT-SPI and driven through XTest.

#include "VELK_Zarn_Host/clients/claude/claude_client_adapter.hpp"
#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "base/text.hpp"
#include "platform/linux/desktop/linux_desktop.hpp"
#include "support/expectations.hpp"
#include "support/stand_in/stand_in_application.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

const Json claudeWindow = R"({
  "identifier": "com.anthropic.claudefordesktop", "title": "Claude", "frame": [0, 0, 800, 600],
  "onKey": {
    "Esc": {"composer": {"focused": true}, "models": {"hidden": true}, "modes": {"hidden": true},
            "efforts": {"hidden": true}},
    "Ctrl+1": {"page": {"url": "https://claude.ai/epitaxy/local_old"}},
    "Ctrl+Tab": {"page": {"url": "https://claude.ai/epitaxy/local_new"}},
    "Ctrl+Shift+I": {"models": {"hidden": false, "focused": true}},
    "Ctrl+Shift+E": {"efforts": {"hidden": false, "focused": true}},
    "Ctrl+Shift+M": {"modes": {"hidden": false, "focused": true}}},
  "children": [
    {"id": "toggle", "role": "button", "title": "Collapse sidebar", "onPress": {"toggle": {"title": "Open sidebar"}}},
    {"title": "Sidebar", "frame": [0, 0, 200, 600], "children": [
      {"role": "button", "title": "Task new", "frame": [0, 80, 200, 30]},
      {"role": "button", "title": "Idle Task old", "frame": [0, 40, 200, 30]}]},
    {"id": "page", "role": "webArea", "url": "https://claude.ai/epitaxy/local_new", "children": [
      {"id": "composer", "role": "textArea", "frame": [210, 480, 500, 80], "focused": true},
      {"id": "mode", "role": "popUpButton", "title": "Accept edits"},
      {"id": "model", "role": "popUpButton", "title": "Opus 4.5"},
      {"id": "effort", "role": "popUpButton", "title": "Effort: High"},
      {"id": "modes", "role": "menu", "hidden": true, "children": [
        {"role": "menuItem", "title": "Accept edits", "onPress": {"mode": {"title": "Accept edits"}}},
        {"role": "menuItem", "title": "Plan", "onPress": {"mode": {"title": "Plan"}}}]},
      {"id": "models", "role": "menu", "hidden": true, "children": [
        {"role": "menuItem", "title": "Haiku 4.5", "onPress": {"model": {"title": "Haiku 4.5 · High"}}},
        {"role": "menuItem", "title": "Enable fast mode", "onPress": {"model": {"title": "Haiku 4.5 Fast"}}}]},
      {"id": "efforts", "role": "menu", "hidden": true, "children": [
        {"role": "slider", "title": "Effort", "steps": ["Low", "High"], "value": 1}]},
      {"id": "chat", "role": "radioButton", "title": "Chat", "hidden": true, "onPress": {"chat": {"checked": true}}},
      {"role": "button", "title": "Use voice mode", "onPress": {"Stop": {"hidden": false}}},
      {"role": "button", "title": "Stop", "hidden": true}]}]})"_json;

struct ClaudeDesktop : testing::Test {
    void SetUp() override {
        test::writeScript(context.root / "bin/xdg-open", fmt::format("echo \"$1\" >> '{}'", links.native()));
        ::setenv("PATH", fmt::format("{}:{}", (context.root / "bin").native(), std::getenv("PATH")).c_str(),
                 1);
        for (const auto& [name, activity] : {std::pair("old", 1), std::pair("new", 2)}) {
            writeFileAtomically(claude::sessionRoot(context.paths) / fmt::format("local_{}.json", name),
                                fmt::format(R"({{"sessionId":"local_{0}","title":"Task {0}","cwd":"/",
                                                "lastActivityAt":{1},"model":"claude-haiku-4-5"}})",
                                            name, activity));
        }
        window.start();
        adapter.onActionResult = [this](const ClientActionResult& one) { result = one; };
        adapter.start();
        ASSERT_TRUE(loop.runUntil([&] {
            return !state().sessions.empty() && state().sessions[0].id == "local_old";
        })) << adapter.service().lastTaskMappingDiagnostic();
        ASSERT_TRUE(loop.runUntil([&] { return state().selectedModelID == "claude-opus-4-5"; }));
    }

    void send(std::string behaviorID, std::optional<std::string> argument = {}) {
        result.reset();
        adapter.execute({ClientID::claude, std::move(behaviorID), argument, {}, {.optionID = argument}},
                        UUID::random());
    }
    std::string answer() {
        if (!loop.runUntil([&] { return result.has_value(); }, 60s))
            return "no answer";
        return (result->success ? "" : "failed: ") + result->detail.value_or("");
    }
    std::string perform(std::string behaviorID, std::optional<std::string> argument = {}) {
        send(std::move(behaviorID), std::move(argument));
        return answer();
    }

    bool hasOpened(const std::string& link) {
        return loop.runUntil(
            [&] { return text::contains(readFileIfPresent(links).value_or(""), link + "\n"); });
    }
    const ClaudeStateSnapshot& state() const { return adapter.service().snapshot(); }

    test::TestContext<test::RealLoop> context;
    test::RealLoop& loop = context.loop;
    Path links = context.root / "links";
    test::StandInApplication window{loop, claudeWindow};
    Path bundle = window.install(context.paths.home, "Claude");
    LinuxDesktop desktop{loop, context.paths.home};
    ClaudeClientAdapter adapter{context, desktop, [] { return true; }, [](const auto&) {}};
    std::optional<ClientActionResult> result;
};

TEST_F(ClaudeDesktop, SwitchesTasksAndAnswersRequests) {
    EXPECT_EQ(state().selectedSessionID, "local_new");
    EXPECT_EQ(perform("resource.open", "local_old"), "Opened Task old in Claude");
    EXPECT_TRUE(loop.runUntil([&] { return state().selectedSessionID == "local_old"; }));
    EXPECT_EQ(perform("client.navigationJoystick", "navigateForward"), "Next Claude task");
    EXPECT_EQ(state().selectedSessionID, "local_new");

    EXPECT_EQ(perform("approval.approve"), "Approved Claude's request");
    EXPECT_TRUE(window.waitForEvent("key Ctrl+Return"));
    EXPECT_EQ(perform("toggleSidebar"), "Sidebar hidden");
}

TEST_F(ClaudeDesktop, OperatesTheComposersMenus) {
    EXPECT_EQ(perform("composer.togglePlanMode"), "Permissions: Plan");
    EXPECT_EQ(state().selectedPermissionID, "plan");
    EXPECT_EQ(perform("composer.togglePlanMode"), "Permissions: Accept edits");

    EXPECT_EQ(perform("settings.reasoning", "low"), "Effort: High");
    EXPECT_EQ(perform("settings.model", "claude-haiku-4-5"), "Model");
    EXPECT_EQ(perform("settings.model", "claude-haiku-4-5"), "Haiku 4.5");
    EXPECT_EQ(state().selectedModelID, "claude-haiku-4-5");

    EXPECT_EQ(perform("composer.toggleFastMode"), "Toggled Claude Fast mode");
    EXPECT_TRUE(loop.runUntil([&] { return state().isFastModeEnabled; }));
}

TEST_F(ClaudeDesktop, StartsAndEndsAVoiceChat) {
    window.change(R"({"page": {"url": "https://claude.ai/new"}, "chat": {"hidden": false}})"_json);
    EXPECT_EQ(perform("realtimeVoice"), "Toggled Claude voice chat");
    EXPECT_TRUE(hasOpened("claude://claude.ai/new"));
    EXPECT_TRUE(window.waitForEvent("press Use voice mode"));

    EXPECT_EQ(perform("realtimeVoice"), "Toggled Claude voice chat");
    EXPECT_TRUE(window.waitForEvent("key Esc"));
}

TEST_F(ClaudeDesktop, TakesDictation) {
    const auto target = loop.run(adapter.dictationTarget()->freezeDictationTarget({}));
    loop.run(target->prepare("Ship it, s’il te plaît", {}));
    EXPECT_TRUE(window.waitForValue("composer", "Ship it, s’il te plaît"));
    loop.run(target->deliver("", {}));
    EXPECT_TRUE(window.waitForEvent("key Return"));
}

} // namespace
} // namespace velk
