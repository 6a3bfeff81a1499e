// The "claude" client of the real program, driven by a controller. A stand-in plays Claude's window.

#include "base/text.hpp"
#include "support/claude/claude_code.hpp"
#include "support/claude/claude_model_stand_in.hpp"
#include "support/dictation/whisper_stand_in.hpp"
#include "support/e2e/running_host.hpp"
#include "support/expectations.hpp"
#include "support/stand_in/stand_in_application.hpp"

#include <fmt/core.h>

#include <csignal>

namespace velk::test {
namespace {

using enum ClientResourcePhase;
using State = ClientStateSnapshot;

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

struct Claude : testing::Test {
    Claude() {
        host.environment["HOME"] = home;
        host.environment["XDG_DATA_HOME"] = home / "data";
        host.environment["PATH"] = fmt::format("{}:{}", (scratch / "bin").native(), host.environment["PATH"]);
        writeScript(scratch / "bin/xdg-open", fmt::format("echo \"$1\" >> '{}'", links.native()));
        writeSession("old", 1);
        writeSession("new", 2);
    }

    void writeSession(std::string_view name, int activity, std::string_view more = "") const {
        writeFileAtomically(
            home / fmt::format("Library/Application Support/Claude/claude-code-sessions/local_{}.json", name),
            fmt::format(R"({{"sessionId":"local_{0}","cliSessionId":"cli-{0}","title":"Task {0}",
                                            "cwd":"{1}","lastActivityAt":{2},"model":"claude-haiku-4-5"{3}}})",
                        name, scratch.path().native(), activity, more));
    }

    void start() {
        host.start();
        phone = phone ? host.connect() : host.pair();
    }
    State awaitState(std::function<bool(const State&)> condition) {
        return phone->awaitState(ClientID::claude, std::move(condition));
    }
    State awaitSessions() {
        return awaitState([](const State& state) { return !state.resources.empty(); });
    }
    void awaitPhase(ClientResourcePhase phase) {
        awaitState([=](const State& state) {
            return !state.resources.empty() && state.resources[0].phase == phase;
        });
    }

    static ClientAction action(std::string behaviorID, std::optional<std::string> targetID = {},
                               const char* order = "sidebar") {
        return {ClientID::claude,
                std::move(behaviorID),
                std::move(targetID),
                {},
                ClientInteraction::activate(),
                Json(Json::Object{{"taskKeyOrder", order}})};
    }
    static ClientAction choice(std::string behaviorID, std::string optionID) {
        return {ClientID::claude,
                std::move(behaviorID),
                {},
                {},
                {.type = ClientInteractionType::select, .optionID = optionID}};
    }
    std::string perform(ClientAction request) {
        const ClientActionResult result = phone->perform(std::move(request));
        return (result.success ? "" : "failed: ") + result.detail.value_or("");
    }
    bool hasOpened(const std::string& link) {
        return loop.runUntil(
            [&] { return text::contains(readFileIfPresent(links).value_or(""), link + "\n"); });
    }

    RealLoop loop;
    ScratchFolder scratch;
    Path home = scratch / "it's my home";
    Path links = scratch / "links";
    RunningHost host{loop};
    std::unique_ptr<TestController> phone;
};

TEST_F(Claude, ListsSessionsAndPreviewsThemWithTheirFiles) {
    writeSession("archived", 3, R"(,"isArchived":true)");
    writeSession("broken", 4, ",");
    appendToFile(scratch / "notes.txt", "Notes");
    appendToFile(
        home / ".claude/projects/site/cli-old.jsonl",
        R"({"type":"user","message":{"content":"Take notes"}})"
        "\n"
        R"json({"type":"assistant","message":{"content":[{"type":"text","text":"See [them](notes.txt)"}]}})json");
    start();

    const State state = awaitSessions();
    ASSERT_EQ(state.resources.size(), 2u);
    EXPECT_EQ(state.resources[0].title, "Task new");
    EXPECT_EQ(state.resources[1].title, "Task old");
    EXPECT_EQ(state.detail, "Claude Desktop is not installed");

    const auto preview = phone->perform(action("resource.preview", "local_old")).taskPreview;
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->latestUserMessage, "Take notes");
    phone->send(
        wire_payload::ClientAssetRequest{{ClientID::claude, preview->blocks.back().assetToken.value()}});
    EXPECT_EQ(asText(phone->await<wire_payload::ClientAsset>().data), "Notes");
}

TEST_F(Claude, FollowsASessionThroughTheInstalledHook) {
    start();
    awaitSessions();
    const Path settings = home / ".claude/settings.json";
    const auto raise = [&](const std::string& event, std::string_view more = "") {
        const Json hook =
            Json::parse(readFile(settings))["hooks"][event].elements().at(0)["hooks"].elements().at(0);
        const auto input = fmt::format(R"({{"hook_event_name":"{}","session_id":"cli-new"{}}})", event, more);
        Program shell(loop, {"/bin/sh", "-c", "echo \"$0\" | " + *hook["command"].string(), input});
        EXPECT_EQ(shell.awaitExit(), 0);
    };
    raise("UserPromptSubmit");
    awaitPhase(active);
    raise("PermissionRequest", R"(,"tool_name":"AskUserQuestion")");
    awaitPhase(waitingForInput);

    const auto writeTimes = [&] {
        return std::pair(std::filesystem::last_write_time(settings),
                         std::filesystem::last_write_time(home / "data/VELK Zarn/ClaudeStatusHook.sh"));
    };
    const auto installed = writeTimes();
    host.quit();
    raise("Stop");
    start();
    awaitPhase(completedUnread);
    EXPECT_TRUE(writeTimes() == installed) << "A second start writes nothing";

    EXPECT_EQ(perform(action("resource.open", "local_new", "recent")), "Opened Task new in Claude");
    EXPECT_TRUE(hasOpened("claude://claude.ai/epitaxy/local_new"));
    awaitPhase(idle);
}

TEST_F(Claude, KeepsAWaitingSessionThroughARestartAndALogRotation) {
    const Path log = home / "Library/Logs/Claude/main.log";
    appendToFile(log, "Started\n");
    start();
    awaitSessions();
    appendToFile(log, "[info] Emitted tool permission request r1 for Bash in session local_new\n");
    awaitPhase(waitingForApproval);

    host.kill();
    std::filesystem::rename(log, scratch / "main.old.log");
    appendToFile(log, "Started\n");
    start();
    EXPECT_EQ(awaitSessions().resources[0].phase, waitingForApproval);
    appendToFile(log, "[info] Received permission response for r1: once\n");
    awaitPhase(active);
}

TEST_F(Claude, FollowsTheRealClaudeCodeThroughItsHooksAndTranscript) {
    const std::string sessionID = "0b7a5c2e-1f00-4d6a-9c3e-5a1b2c3d4e5f";
    const Path folder = scratch / "work";
    std::filesystem::create_directories(folder);
    writeFileAtomically(home / "Library/Application Support/Claude/claude-code-sessions/local_code.json",
                        Json(Json::Object{{"sessionId", "local_code"},
                                          {"cliSessionId", sessionID},
                                          {"title", "Task code"},
                                          {"cwd", folder.native()},
                                          {"lastActivityAt", 3}})
                            .dump());
    ClaudeModelStandIn model;
    model.answer("Make a file", {"Making it.", "touch made.txt", "Made it."});
    // Twelve pieces of 25 KiB each: a larger output would be kept apart from the transcript.
    model.answer("Print the log",
                 {"Printing it.", "head -c 25600 /dev/zero | tr '\\0' x", "All of it is x.", 12});
    model.answer("Make another", {"Making another.", "touch other.txt"});
    start();
    ASSERT_EQ(awaitSessions().resources[0].id, "local_code");

    const auto preview = [&] {
        const auto found = phone->perform(action("resource.preview", "local_code")).taskPreview;
        return found ? std::pair(found->latestUserMessage.value_or("none"), found->latestAssistantMessage)
                     : std::pair<std::string, std::string>();
    };
    using Turn = std::pair<std::string, std::string>;
    ClaudeCode code(loop, home, folder, sessionID, model.url());
    // A first turn writes much after its prompt, and each tool's output twice.
    code.runTurn("Print the log");
    awaitPhase(completedUnread);
    EXPECT_EQ(preview(), Turn("Print the log", "All of it is x."));

    code.runTurn("Make a file");
    EXPECT_TRUE(std::filesystem::exists(folder / "made.txt"));
    EXPECT_EQ(preview(), Turn("Make a file", "Made it."));

    // No hook follows a stop.
    code.stopTurnAtPermission("Make another");
    awaitPhase(active);
    EXPECT_FALSE(std::filesystem::exists(folder / "other.txt"));
    EXPECT_EQ(preview(), Turn("Make another", "Making another."));
}

struct ClaudeWindow : Claude {
    void SetUp() override {
        for (const auto& [key, value] : whisper.defaults())
            host.setDefault(key, value);
        window.install(home, "Claude");
        window.start();
        start();
        awaitOption("settings.model", "claude-opus-4-5");
    }

    void awaitOption(const std::string& behaviorID, std::string_view optionID) {
        awaitState([&](const State& state) {
            return state.behaviorStates.at(behaviorID).selectedOptionID == optionID;
        });
    }

    WhisperStandIn whisper{scratch / "whisper"};
    StandInApplication window{loop, claudeWindow};
};

TEST_F(ClaudeWindow, SwitchesTasksInTheSidebarsOrderAndAnswersRequests) {
    EXPECT_EQ(perform(action("approval.approve")), "Approved Claude's request");
    EXPECT_TRUE(window.waitForEvent("key Ctrl+Return"));

    awaitState(
        [](const State& state) { return !state.resources.empty() && state.resources[0].id == "local_old"; });
    // The selection changes in place: the answer carries it, and nothing else is news.
    const ClientActionResult opened = phone->perform(action("resource.open", "local_old"));
    EXPECT_EQ(opened.detail, "Opened Task old in Claude");
    EXPECT_EQ(opened.resultingState.value().selectedResourceID, "local_old");
    EXPECT_TRUE(window.waitForEvent("key Ctrl+1"));
    EXPECT_EQ(perform(choice("client.navigationJoystick", "navigateForward")), "Next Claude task");
    EXPECT_EQ(perform(action("toggleSidebar")), "Sidebar hidden");
}

TEST_F(ClaudeWindow, OperatesTheComposersMenus) {
    EXPECT_EQ(perform(action("composer.togglePlanMode")), "Permissions: Plan");
    awaitOption("settings.permissions", "plan");
    EXPECT_EQ(perform(action("composer.togglePlanMode")), "Permissions: Accept edits");

    EXPECT_EQ(perform(choice("settings.reasoning", "high")), "Effort: High");
    EXPECT_EQ(perform(choice("settings.model", "claude-haiku-4-5")), "Model");
    EXPECT_EQ(perform(choice("settings.model", "claude-haiku-4-5")), "Haiku 4.5");

    EXPECT_EQ(perform(action("composer.toggleFastMode")), "Toggled Claude Fast mode");
    awaitState(
        [](const State& state) { return state.behaviorStates.at("composer.toggleFastMode").isActive; });
}

TEST_F(ClaudeWindow, StartsAndEndsAVoiceChat) {
    window.change(R"({"page": {"url": "https://claude.ai/new"}, "chat": {"hidden": false}})"_json);
    EXPECT_EQ(perform(action("realtimeVoice")), "Toggled Claude voice chat");
    EXPECT_TRUE(hasOpened("claude://claude.ai/new"));
    EXPECT_TRUE(window.waitForEvent("press Use voice mode"));

    EXPECT_EQ(perform(action("realtimeVoice")), "Toggled Claude voice chat");
    EXPECT_TRUE(window.waitForEvent("key Esc"));
}

TEST_F(ClaudeWindow, TakesDictation) {
    using namespace dictation_action;
    whisper.behave("echo ' Ship it, s’il te plaît'");
    ASSERT_TRUE(phone->perform(StartFromController{ClientID::claude}).success);
    ASSERT_TRUE(phone->perform(FinishFromController{whisper.tone("wav"), "wav"}).success);
    EXPECT_TRUE(window.waitForValue("composer", "Ship it, s’il te plaît"));
    EXPECT_TRUE(phone->perform(SendPending{}).success);
    EXPECT_TRUE(window.waitForEvent("key Return"));
}

TEST_F(ClaudeWindow, AnswersPromptlyWhileClaudeIsFrozen) {
    appendToFile(home / ".claude/projects/site/cli-old.jsonl",
                 R"({"type":"assistant","message":{"content":[{"type":"text","text":"Done"}]}})");
    ::kill(window.process(), SIGSTOP);
    const auto started = std::chrono::steady_clock::now();
    const UUID approve = phone->send(wire_payload::ClientAction{action("approval.approve")});
    const UUID preview = phone->send(wire_payload::ClientAction{action("resource.preview", "local_old")});
    const ClientActionResult approved = phone->awaitResult(approve);
    const ClientActionResult previewed = phone->awaitResult(preview);
    const auto took = std::chrono::steady_clock::now() - started;
    ::kill(window.process(), SIGCONT);
    EXPECT_EQ(approved.detail, "Approved Claude's request");
    EXPECT_TRUE(previewed.success) << previewed.detail.value_or("");
    // One time-out of 2 s in all; paid for each element read, they came to 13 or more.
    EXPECT_LT(took, 16s);
}

} // namespace
} // namespace velk::test
