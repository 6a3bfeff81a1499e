// The real host and the real Codex runtime, with stand-ins for the desktop application's window and socket.

#include "support/codex/chatgpt_stand_in.hpp"
#include "support/codex/codex_home.hpp"
#include "support/dictation/whisper_stand_in.hpp"
#include "support/e2e/running_host.hpp"
#include "support/expectations.hpp"
#include "support/stand_in/stand_in_application.hpp"

#include <gmock/gmock.h>

#include <csignal>

namespace velk::test {
namespace {

using Phase = ClientResourcePhase;
using State = ClientStateSnapshot;

struct Codex : testing::Test {
    Codex() {
        home.addTask(first, "Fix the build");
        home.addTask(second, "Write the docs");
        home.writeGlobalState(Json(Json::Object{{"pinnedThreadIds", Json::Array{first}}}).dump());
        home.installRuntime(window.install(RunningHost::home(), "ChatGPT"));
        writeScript(tools / "xdg-open", R"(printf %s "$1" >"${0%/*}/opened")");
        host.environment["PATH"].insert(0, tools.path().native() + ':');
        for (const auto& [key, value] : whisper.defaults())
            host.setDefault(key, value);
    }

    /// Returns the state once the catalogs have arrived.
    State start() {
        host.start();
        phone = host.pair();
        return await([](const State& state) {
            return !state.behaviorStates.at("settings.permissions").options.empty() &&
                   !state.behaviorStates.at("settings.model").options.empty();
        });
    }

    /// Goes through the states in order, beginning with the one that it returned last.
    State await(const std::function<bool(const State&)>& condition) {
        while (!latest || !condition(*latest))
            latest = phone->awaitState(ClientID::codex);
        return *latest;
    }
    void awaitPhase(const std::string& threadID, Phase phase) {
        await([&](const State& state) {
            const auto* task = findBy(state.resources, &ClientResource::id, threadID);
            return task && task->phase == phase;
        });
    }

    ClientActionResult press(std::string behavior, std::optional<std::string> target = {},
                             std::optional<Json> value = {}) {
        return phone->perform(ClientAction{ClientID::codex,
                                           std::move(behavior),
                                           std::move(target),
                                           {},
                                           ClientInteraction::activate(),
                                           std::move(value)});
    }
    ClientActionResult choose(std::string behavior, std::string option) {
        return phone->perform(ClientAction{
            .clientID = ClientID::codex,
            .behaviorID = std::move(behavior),
            .interaction = {.type = ClientInteractionType::select, .optionID = std::move(option)}});
    }
    std::string openedLink() const { return readFile(tools / "opened"); }

    const std::string first = CodexHome::threadID(1);
    const std::string second = CodexHome::threadID(2);
    RealLoop loop;
    ScratchFolder tools;
    CodexHome home{RunningHost::home()};
    ChatGPTStandIn chatGPT{loop, home.socket()};
    StandInApplication window{loop, R"({"identifier": "com.openai.codex", "frame": [0, 0, 800, 600],
        "onKey": {"Return": {}},
        "children": [
            {"title": "Tasks", "frame": [0, 0, 200, 600], "children": [
                {"role": "button", "title": "Write the docs"}, {"role": "button", "title": "Fix the build"}]},
            {"id": "composer", "role": "textArea", "frame": [200, 400, 600, 100], "focused": true}]})"_json};
    WhisperStandIn whisper{tools.path()};
    RunningHost host{loop};
    std::unique_ptr<TestController> phone;
    std::optional<State> latest;
};

TEST_F(Codex, TasksAreListedFollowedAndPreviewed) {
    const State state = start();
    EXPECT_EQ(state.runtimeVersion, "codex-cli 0.177.3");
    ASSERT_EQ(state.resources.size(), 2u);
    EXPECT_EQ(state.resources[0].title, "Fix the build");
    EXPECT_EQ(state.selectedResourceID, first);

    home.appendEvent(second, R"({"type":"task_started","turn_id":"1"})");
    awaitPhase(second, Phase::active);
    writeFileAtomically(RunningHost::home() / "notes.txt", "Read me");
    home.appendEvent(
        second,
        R"json({"type":"task_complete","turn_id":"1","last_agent_message":"Done: [notes.txt](notes.txt)"})json");
    awaitPhase(second, Phase::completedUnread);

    const AgentTaskPreview preview = press("resource.preview", second).taskPreview.value();
    EXPECT_EQ(preview.latestUserMessage, "Write the docs");
    EXPECT_THAT(preview.latestAssistantMessage, testing::StartsWith("Done:"));
    phone->send(
        wire_payload::ClientAssetRequest{{ClientID::codex, preview.blocks.back().assetToken.value()}});
    EXPECT_EQ(asText(phone->await<wire_payload::ClientAsset>().data), "Read me");

    // Longer than a poll.
    const auto sequence = press("resource.preview", second).resultingState.value().sequence;
    loop.runFor(5s);
    EXPECT_EQ(press("resource.preview", second).resultingState.value().sequence, sequence);
}

TEST_F(Codex, AKilledRuntimeRestartsAndANewTaskIsRecovered) {
    start();
    ::kill(home.runtimeProcess(), SIGKILL);
    EXPECT_EQ(await([](const State& state) {
                  return state.servicePhase == ClientServicePhase::failed;
              }).resources.size(),
              2u);
    EXPECT_EQ(await([](const State& state) {
                  return state.servicePhase == ClientServicePhase::ready;
              }).resources.size(),
              2u);

    const std::string third = CodexHome::threadID(3);
    home.addTask(third, "Ship it");
    home.writeGlobalState(Json(Json::Object{{"newlyCreatedThreadIds", Json::Array{third}}}).dump());
    awaitPhase(third, Phase::idle);

    host.quit();
    EXPECT_TRUE(loop.runUntil([&] {
        std::error_code gone;
        return std::filesystem::read_symlink("/proc/" + std::to_string(home.runtimeProcess()) + "/exe", gone)
            .empty();
    }));
}

TEST_F(Codex, TasksOpenByLinkOrByTheirSidebarRow) {
    window.start();
    start();
    EXPECT_EQ(press("newTask").detail, "New task ready");
    EXPECT_EQ(openedLink(), "codex://threads/new");
    EXPECT_EQ(press("resource.open", second, R"({"taskKeyOrder":"sidebar"})"_json).detail,
              "Opened Write the docs");
    EXPECT_EQ(openedLink(), "codex://threads/" + second);

    await([&](const State& state) { return state.resources.at(0).id == second; });
    EXPECT_EQ(press("resource.open", first).detail, "Opened Fix the build");
    EXPECT_TRUE(window.waitForEvent("key Ctrl+2"));
    EXPECT_EQ(choose("client.navigationJoystick", "toggleSidebar").detail, "Sidebar: CmdOrCtrl+B");
    EXPECT_TRUE(window.waitForEvent("key Ctrl+B"));
}

TEST_F(Codex, ApprovalsQuestionsAndSettingsReachTheDesktopApplication) {
    chatGPT.load(first, R"({"requests":[{"id":1,"method":"item/fileChange/requestApproval"}]})"_json);
    const State state = start();
    awaitPhase(first, Phase::waitingForApproval);
    EXPECT_EQ(press("approval.approve").detail,
              "Review the request in Fix the build, then approve or decline");
    EXPECT_EQ(press("approval.approve").detail, "Approved Fix the build");
    EXPECT_EQ(chatGPT.requests.at(0)["params"]["decision"], Json("accept"));

    chatGPT.load(
        first,
        R"({"requests":[{"id":"r","method":"item/tool/requestUserInput","params":{"questions":[{"id":"q","isOther":true}]}}]})"_json);
    awaitPhase(first, Phase::waitingForInput);
    EXPECT_EQ(press("resource.preview", first).taskPreview.value().pendingUserInput.value().id, "r");
    EXPECT_EQ(press("resource.userInput.respond", first, R"({"requestID":"r","answers":{"q":["Yes"]}})"_json)
                  .detail,
              "Response sent to Codex");

    const std::string model = state.behaviorStates.at("settings.model").options.back().id;
    EXPECT_TRUE(choose("settings.model", model).success);
    EXPECT_EQ(chatGPT.requests.back()["params"]["threadSettings"]["model"], Json(model));
    const ClientActionResult permissions = choose("settings.permissions", ":read-only");
    EXPECT_EQ(permissions.detail, "Permissions: Read Only");
    EXPECT_EQ(permissions.resultingState.value().behaviorStates.at("settings.permissions").selectedOptionID,
              ":read-only");
}

TEST_F(Codex, DictationIsPastedIntoTheComposerAndSent) {
    using namespace dictation_action;
    window.start();
    start();
    EXPECT_EQ(phone->perform(StartFromController{ClientID::codex}).detail, "Listening on VELK Zarn");
    EXPECT_EQ(phone->perform(FinishFromController{whisper.tone("wav"), "wav"}).detail,
              "Transcript ready in the visible Codex composer");
    EXPECT_TRUE(loop.runUntil([&] { return window.value("composer").ends_with("from dictation."); }));
    EXPECT_FALSE(phone->perform(FinishFromController{whisper.tone("wav"), "wav"}).success) << "Pasted twice";
    EXPECT_EQ(phone->perform(SendPending{}).detail, "Send requested in the visible Codex composer");
    EXPECT_TRUE(window.waitForEvent("key Return"));

    phone->takeTypes();
    home.appendEvent(first, R"({"type":"task_started","turn_id":"1"})");
    phone->await<wire_payload::DictationState>(
        [](const auto& state) { return state.phase == TranscriptionPhase::idle; });
}

} // namespace
} // namespace velk::test
