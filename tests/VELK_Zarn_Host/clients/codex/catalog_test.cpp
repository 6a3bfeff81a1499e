#include "VELK_Zarn_Host/clients/codex/client_mapping.hpp"
#include "VELK_Zarn_Host/clients/codex/service/catalog_cache.hpp"
#include "VELK_Zarn_Host/clients/codex/window/sidebar_accessibility_reader.hpp"
#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "service_fixture.hpp"

#include <sqlite3.h>

namespace velk::test {
namespace {

using namespace codex_action;
using testing::ElementsAre;
using Phase = CodexThreadPhase;

using CodexLifecycle = CodexServiceFixture;
using CodexCatalog = CodexServiceFixture;
using CodexPhases = CodexServiceFixture;

Json listingOf(int count) {
    Json::Array threads;
    for (int number = 0; number < count; ++number)
        threads.emplace_back(Json::Object{{"id", fmt::format("t{}", number)},
                                          {"name", fmt::format("Task {}", number)},
                                          {"updatedAt", 100 - number}});
    return Json::Object{{"data", threads}};
}

TEST_F(CodexLifecycle, BecomesReadyWithTasksModelsAndPermissionsAndThenStaysQuiet) {
    start();
    EXPECT_EQ(toJson(state().service), R"({"phase":"ready","runtimePath":"/codex","runtimeVersion":"1.0",
        "accountDescription":"a@example.org","detail":"Observing ChatGPT tasks in the background"})"_json);
    EXPECT_THAT(slots(), ElementsAre("a", "b"));
    EXPECT_EQ(state().modelCatalog.size(), 2u);
    EXPECT_EQ(state().selectedModelID, "big");
    EXPECT_EQ(toJson(state().permissionCatalog),
              R"([{"id":":read-only_now:","title":"Read Only Now"}])"_json);

    const auto sequence = state().sequence;
    server->results["thread/list"] =
        R"({"data":[{"id":"a","name":"Alpha","cwd":"/a","updatedAt":99},{"id":"b","name":"Beta","cwd":"/b"}]})"_json;
    loop.advance(20s);
    EXPECT_EQ(server->requests["thread/list"].size(), 6u);
    EXPECT_EQ(state().sequence, sequence);

    service->stop();
    loop.advance(20s);
    EXPECT_EQ(server->requests["thread/list"].size(), 6u);
    EXPECT_EQ(chatGPT.followerCount("a"), 0u);
    start();
    EXPECT_EQ(chatGPT.followerCount("a"), 1u);
}

TEST_F(CodexLifecycle, DoesNotRetryWithoutARuntimeOrASignIn) {
    server->startFailure = CodexAppServerFailure::executableMissing;
    start();
    loop.advance(60s);
    EXPECT_EQ(state().service.detail, "Install ChatGPT for macOS to use task slots");
    EXPECT_EQ(server->starts, 1);

    construct();
    server->results["account/read"] = R"({"requiresOpenaiAuth":true,"account":null})"_json;
    start();
    start();
    loop.advance(60s);
    EXPECT_EQ(state().service.phase, CodexServicePhase::authenticationRequired);
    EXPECT_EQ(server->starts, 1);
}

TEST_F(CodexLifecycle, BacksOffUntilItIsReadyAgain) {
    const auto delayOfNextStart = [&] {
        const Instant from = loop.now();
        EXPECT_TRUE(loop.runUntil([&, before = server->starts] { return server->starts > before; }, 60s));
        return loop.now() - from;
    };
    server->startFailure = CodexAppServerFailure::timeout;
    service->start();
    for (const Duration delay : {0s, 2s, 4s, 8s, 16s, 30s, 30s})
        EXPECT_EQ(delayOfNextStart(), delay);
    EXPECT_EQ(state().service.detail, "Codex App Server request timed out");

    server->startFailure.reset();
    delayOfNextStart();
    server->events.emit(codex_app_server_event::Terminated{"exit 9"});
    EXPECT_EQ(state().service.detail, "exit 9");
    EXPECT_EQ(delayOfNextStart(), 2s);
}

TEST_F(CodexLifecycle, ShowsTheLastTasksAndSelectionFromLaunch) {
    start();
    perform(ActivateThread{"b"});
    construct();
    EXPECT_THAT(slots(), ElementsAre("a", "b"));
    EXPECT_EQ(state().selectedThreadID, "b");

    perform(OpenNewTask{});
    construct();
    start();
    EXPECT_EQ(state().selectedThreadID, std::nullopt);
}

TEST_F(CodexCatalog, PagesAreBoundedAndMalformedThreadsSkipped) {
    server->results["thread/list"] =
        R"({"nextCursor":"more","data":[7,{"id":" "},{"id":"x","name":" ","preview":" Hi ",
        "updatedAt":"1","recencyAt":2.5,"status":{"type":"idle"},"turns":[{"id":"u","status":"failed"}]},{"id":"x"},{"id":"y"}]})"_json;
    start();
    EXPECT_EQ(server->requests["thread/list"].size(), 20u);
    EXPECT_EQ(server->requests["thread/list"].back()["cursor"], Json("more"));
    ASSERT_THAT(slots(), ElementsAre("x", "y"));
    EXPECT_EQ(state().agentSlots[0], (CodexThreadDescriptor{"x", " Hi ", "", Date{2.5}, Phase::failed, "u"}));
    EXPECT_EQ(state().agentSlots[1].title, "Untitled task");
}

TEST_F(CodexCatalog, PinnedTasksLeadAndRecentOnesFollow) {
    server->results["thread/list"] = listingOf(9);
    start();
    home.writeGlobalState(R"({"pinnedThreadIds":["t8","gone"],"sidebarThreadOrder":["t7","t8"]})");
    settle();
    EXPECT_THAT(slots(), ElementsAre("t8", "t7", "t0", "t1", "t2", "t3", "t4", "t5"));
    EXPECT_EQ(state().mappingRevision, 2u);

    const auto resources = codexClientState(state()).resources;
    EXPECT_EQ(toJson(resources[0].metadata), R"({"task.sidebarIndex":"0"})"_json);
    EXPECT_EQ(toJson(resources[2].metadata), R"({"task.sidebarIndex":"2","task.recentIndex":"0"})"_json);
    EXPECT_EQ(toJson(resources[7].metadata), R"({"task.recentIndex":"5"})"_json);
}

TEST(CodexClientState, CutsTitlesAndFoldersAsClaudesAre) {
    using namespace TaskTextLimits;
    const std::string folder = "/" + std::string(maximumFolderBytes, 'f');
    const CodexStateSnapshot state{
        .agentSlots = {{.title = std::string(maximumTitleCharacters + 1, 'x'), .cwd = folder}}};
    const ClientResource task = codexClientState(state).resources.at(0);
    EXPECT_EQ(task.title, std::string(maximumTitleCharacters, 'x'));
    EXPECT_EQ(task.subtitle, folder.substr(0, maximumFolderBytes));
}

TEST_F(CodexCatalog, KeysThatMirrorSidebarRowsOpenByShortcutAndTheOthersByLink) {
    server->results["thread/list"] =
        R"({"data":[{"id":"a","name":"Alpha"},{"id":"b","name":"Twin"},{"id":"c","name":"Twin"},{"id":"d","name":"Delta"}]})"_json;
    auto& sidebar =
        desktop.accessibility.application(4001).addWindow({0, 0, 800, 600}).add("AXList", "Tasks");
    sidebar.add("AXRow", "Delta").add("AXButton", "Archive");
    sidebar.add("AXRow", "Twin");
    start();
    ASSERT_THAT(slots(), ElementsAre("d", "b", "a", "c"));
    EXPECT_EQ(countEvents("slotMapping.ambiguous"), 1);

    const auto revision = state().mappingRevision;
    begin(ActivateAgentSlot{0, "d", revision});
    loop.advance(10ms);
    begin(ActivateAgentSlot{1, "b", revision});
    settle();
    EXPECT_THAT(results, ElementsAre("timeout: Superseded by a newer task selection", "Opened Twin"));
    EXPECT_EQ(perform(ActivateAgentSlot{2, "a", revision}), "Opened Alpha");
    EXPECT_THAT(desktop.input.events, ElementsAre("key 19 command to 4001"));

    desktop.input.fails = true;
    EXPECT_EQ(perform(ActivateAgentSlot{0, "d", revision}), "Opened Delta");
    EXPECT_EQ(perform(ActivateAgentSlot{1, "b", revision}),
              "keyboardShortcutUnavailable: The Codex keyboard shortcut is unavailable");
    EXPECT_THAT(desktop.workspace.openedURLs, ElementsAre("codex://threads/a", "codex://threads/d"));

    service->setSidebarOrderRequired([] { return false; });
    settle();
    EXPECT_THAT(slots(), ElementsAre("a", "b", "c", "d"));
}

TEST_F(CodexCatalog, AReorderedSidebarIsSeenBeforeTheNextPoll) {
    auto& sidebar =
        desktop.accessibility.application(4001).addWindow({0, 0, 800, 600}).add("AXList", "Tasks");
    auto& top = sidebar.add("AXRow", "Alpha");
    auto& below = sidebar.add("AXRow", "Beta");
    start();
    ASSERT_THAT(slots(), ElementsAre("a", "b"));

    top.set("AXTitle", "Beta");
    below.set("AXTitle", "Alpha");
    desktop.accessibility.announceChange(below);
    settle();
    EXPECT_THAT(slots(), ElementsAre("b", "a"));

    // A row that goes is told by the sidebar it has left.
    top.remove();
    desktop.accessibility.announceChange(top);
    settle();
    EXPECT_THAT(slots(), ElementsAre("a", "b"));

    service->stop();
    below.set("AXTitle", "Beta");
    desktop.accessibility.announceChange(sidebar);
    settle();
    EXPECT_THAT(slots(), ElementsAre("a", "b"));
}

TEST_F(CodexCatalog, RecordsTheSlotMappingOnlyWhenAKeyOrItsTrustChanges) {
    const auto mappings = [&] {
        return std::ranges::count_if(context.eventsNamed(ObservabilityEventName::clientStateChanged),
                                     [](const ObservabilityEvent& event) { return !event.failureCode; });
    };
    auto& sidebar =
        desktop.accessibility.application(4001).addWindow({0, 0, 800, 600}).add("AXList", "Tasks");
    auto& top = sidebar.add("AXRow", "Alpha");
    start();
    ASSERT_THAT(slots(), ElementsAre("a", "b"));
    const auto recorded = mappings();

    // The second key already showed the second row.
    auto& below = sidebar.add("AXRow", "Beta");
    desktop.accessibility.announceChange(sidebar);
    settle();
    EXPECT_EQ(mappings(), recorded);

    top.set("AXTitle", "Beta");
    below.set("AXTitle", "Alpha");
    desktop.accessibility.announceChange(below);
    settle();
    EXPECT_THAT(slots(), ElementsAre("b", "a"));
    EXPECT_EQ(mappings(), recorded + 1);
}

TEST_F(CodexCatalog, ASidebarLetGoWhileItIsReadIsLookedUpAfresh) {
    auto& window = desktop.accessibility.application(4001).addWindow({0, 0, 800, 600});
    auto& sidebar = window.add("AXList", "Tasks");
    sidebar.add("AXRow", "Alpha");
    CodexSidebarAccessibilityReader reader(desktop);
    EXPECT_EQ(loop.run(reader.readTaskTitles()), std::vector<std::string>{"Alpha"});

    // A task starts while the sidebar is read again, and the sidebar is then replaced.
    std::optional<std::vector<std::string>> titles;
    TaskScope reads(loop);
    reads.spawn([&]() -> Task<> { titles = co_await reader.readTaskTitles(); });
    loop.post([&] { reader.stopObserving(); });
    loop.drain();
    EXPECT_EQ(titles, std::vector<std::string>{"Alpha"});
    sidebar.remove();
    window.add("AXList", "Tasks").add("AXRow", "Beta");
    EXPECT_EQ(loop.run(reader.readTaskTitles()), std::vector<std::string>{"Beta"});
}

TEST_F(CodexCatalog, ARunOfFailuresKeepsTheTasksAndIsReportedOnce) {
    start();
    server->requestFailure = CodexAppServerFailure::timeout;
    loop.advance(13s);
    EXPECT_THAT(slots(), ElementsAre("a", "b"));
    server->requestFailure.reset();
    loop.advance(9s);
    EXPECT_EQ(countEvents("taskCatalog.refreshTimeout"), 1);
    EXPECT_EQ(countEvents("taskCatalog.refreshRecovered"), 1);
}

TEST_F(CodexCatalog, AMissingNewTaskIsTriedThreeTimesAndThenRests) {
    home.writeGlobalState(R"({"newlyCreatedThreadIds":["new"]})");
    start();
    loop.advance(36s);
    EXPECT_EQ(countEvents("taskCatalog.recoveryPending"), 3);
    EXPECT_EQ(server->starts, 4);

    server->startFailure = CodexAppServerFailure::timeout;
    ASSERT_TRUE(loop.runUntil([&] { return server->starts == 5; }, 4s));
    EXPECT_EQ(state().service.phase, CodexServicePhase::failed);
    server->startFailure.reset();
    loop.advance(2s);
    EXPECT_EQ(state().service.phase, CodexServicePhase::ready);
}

TEST_F(CodexCatalog, TheSelectedTasksStoredModelIsShown) {
    sqlite3* database = nullptr;
    sqlite3_open((home.folder() / "state_5.sqlite").c_str(), &database);
    sqlite3_exec(database,
                 "CREATE TABLE threads(id, model, reasoning_effort); INSERT INTO threads VALUES ('a', 'big', "
                 "'x-high'), ('b', 'small', NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(database);
    start();
    EXPECT_EQ(state().selectedReasoningEffort, "x-high");
    perform(ActivateThread{"b"});
    settle();
    EXPECT_EQ(state().selectedModelID, "big");
    EXPECT_EQ(state().selectedReasoningEffort, "low");
}

TEST_F(CodexCatalog, APermissionLoadThatWasDroppedIsRepeated) {
    server->delays["permissionProfile/list"] = 400ms;
    start();
    perform(ActivateThread{"b"});
    loop.advance(100ms);
    perform(ActivateThread{"a"});
    EXPECT_TRUE(state().permissionCatalog.empty());
    loop.advance(1s);
    EXPECT_EQ(state().permissionCatalog.size(), 1u);
}

TEST_F(CodexCatalog, PermissionsComeBackWithTheSelectionAfterANewTaskFailedToOpen) {
    start();
    desktop.workspace.acceptsURLs = false;
    EXPECT_EQ(perform(OpenNewTask{}), "chatGPTMissing: ChatGPT could not be opened");
    settle();
    EXPECT_EQ(state().selectedThreadID, "a");
    EXPECT_EQ(state().permissionCatalog.size(), 1u);
}

TEST_F(CodexPhases, FollowTheSessionLog) {
    home.appendEvent("a", R"({"type":"task_complete","turn_id":"old"})");
    start();
    EXPECT_EQ(phaseOf("a"), Phase::notLoaded);

    const std::tuple<const char*, const char*, Phase> lines[]{
        {"event_msg", R"({"type":"task_started","turn_id":"1"})", Phase::active},
        {"response_item",
         R"({"type":"function_call","call_id":"c1","arguments":"{\"sandbox\":\"require_escalated\"}"})",
         Phase::waitingForApproval},
        {"response_item", R"({"type":"function_call_output","call_id":"c10","output":"task_complete"})",
         Phase::waitingForApproval},
        {"response_item", R"({"type":"function_call","call_id":"c2","name":"request_user_input"})",
         Phase::waitingForInput},
        {"response_item", R"({"type":"function_call_output","call_id":"c2"})", Phase::waitingForApproval},
        {"response_item", R"({"type":"function_call_output","call_id":"c1"})", Phase::active},
        {"event_msg", R"({"type":"turn_aborted","turn_id":"1"})", Phase::notLoaded},
        {"event_msg", R"({"type":"task_complete","turn_id":"2","error":{"message":"no"}})", Phase::failed},
        {"event_msg", R"({"type":"task_complete","turn_id":"3","error":null})", Phase::completedUnread}};
    for (const auto& [type, payload, phase] : lines) {
        home.appendLine("a", type, Json::parse(payload));
        loop.drain();
        EXPECT_EQ(phaseOf("a"), phase) << payload;
    }

    appendToFile(home.logOf("a"), "garbage\n"
                                  R"({"type":"event_msg","payload":{"type":"task_st)");
    settle();
    appendToFile(home.logOf("a"), "arted\"}}\n");
    loop.drain();
    EXPECT_EQ(phaseOf("a"), Phase::active);
}

TEST_F(CodexPhases, LogsThatAppearLaterAreFollowedAtOnce) {
    std::filesystem::create_directories(home.folder() / "sessions/2025/12/31");
    start();
    EXPECT_EQ(phaseOf("a"), Phase::notLoaded);

    // In a new year's folder, and then in another day's.
    home.appendEvent("a", R"({"type":"task_started"})");
    appendToFile(home.folder() / "sessions/2026/02/03/rollout-2026-02-03T00-00-00-b.jsonl",
                 R"({"type":"event_msg","payload":{"type":"task_started"}})"
                 "\n");
    ASSERT_TRUE(loop.waitUntil(
        [&] {
            loop.drain();
            return phaseOf("a") == Phase::active && phaseOf("b") == Phase::active;
        },
        3s))
        << rawValue(phaseOf("a")) << rawValue(phaseOf("b"));
}

TEST_F(CodexPhases, AnOpenedTaskStaysReadUntilANewerTurnAcrossLaunches) {
    home.writeGlobalState(R"({"unreadThreadIds":["a"]})");
    home.appendEvent("a", R"({"type":"task_complete","turn_id":"1"})");
    start();
    EXPECT_EQ(phaseOf("a"), Phase::completedUnread);
    perform(ActivateThread{"a"});
    EXPECT_EQ(phaseOf("a"), Phase::idle);
    construct();
    start();
    EXPECT_EQ(phaseOf("a"), Phase::notLoaded);

    home.appendEvent("a", R"({"type":"task_complete","turn_id":"2"})");
    construct();
    start();
    EXPECT_EQ(phaseOf("a"), Phase::completedUnread);

    server->events.emit(
        codex_app_server_event::Notification{"turn/completed", R"({"threadId":"b","turn":{"id":"7"}})"_json});
    settle();
    EXPECT_EQ(phaseOf("b"), Phase::completedUnread);
    EXPECT_EQ(state().agentSlots[1].latestTurnID, "7");
}

TEST_F(CodexLifecycle, SettingsThatRefuseEveryWriteAreSaidOnceAndTheTasksAreStillListed) {
    context.defaults.isFull = true;
    start();
    EXPECT_EQ(slots(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(perform(ActivateThread{"b"}), "Opened Beta");
    EXPECT_EQ(perform(OpenNewTask{}), "New task ready");
    EXPECT_EQ(perform(ActivateVisibleSlot{0}), "Opened Alpha");
    loop.advance(5s);
    EXPECT_EQ(state().selectedThreadID, "a");
    EXPECT_EQ(countEvents("settings.writeRefused"), 1);

    // Said again only after a write has gone through.
    context.defaults.isFull = false;
    perform(ActivateThread{"b"});
    context.defaults.isFull = true;
    perform(ActivateThread{"a"});
    EXPECT_EQ(countEvents("settings.writeRefused"), 2);
}

TEST_F(CodexLifecycle, AThreadThatCannotBeOpenedIsNotStoredAsTheSelection) {
    start();
    perform(ActivateThread{"b"});
    for (const std::string& id :
         {std::string("new"), std::string(".."), std::string(), std::string(256, 'x')}) {
        EXPECT_THAT(perform(ActivateThread{id}), testing::StartsWith("threadUnavailable")) << id.size();
        EXPECT_EQ(context.defaults.get<std::string>("codex.selectedThreadID"), "b") << id;
    }
    EXPECT_EQ(perform(ActivateThread{std::string(255, 'x')}), "Opened Codex task");
    EXPECT_EQ(context.defaults.get<std::string>("codex.selectedThreadID"), std::string(255, 'x'));
}

TEST_F(CodexLifecycle, TheCacheRestoresNoMoreTasksThanTheHostStores) {
    std::vector<CodexThreadDescriptor> stored;
    for (const char* id : {"a", "a", "", "b"})
        stored.push_back({.id = id, .title = id});
    for (int number = 0; number < 40; ++number)
        stored.push_back({.id = fmt::format("t{}", number % 20), .title = "T"});
    storeTaskCatalogCache(context.defaults, stored);
    std::vector<std::string> restored;
    for (const CodexThreadDescriptor& task : restoreTaskCatalogCache(context.defaults))
        restored.push_back(task.id);
    EXPECT_THAT(restored, ElementsAre("a", "b", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"));
}

TEST_F(CodexPhases, OnlyTheTurnsOfListedTasksAreKeptAndNoTurnIdBeyondAnIds) {
    start();
    const auto completed = [&](std::string_view thread, std::string_view turn) {
        server->events.emit(codex_app_server_event::Notification{
            "turn/completed", Json::Object{{"threadId", thread}, {"turn", Json::Object{{"id", turn}}}}});
    };
    // Known only while unlisted: by the time it is listed, the listing says what there is to say.
    completed("z", "9");
    settle();
    completed("b", std::string(256, '7'));
    server->results["thread/list"] = R"({"data":[{"id":"a","name":"Alpha","cwd":"/a","updatedAt":30},
        {"id":"z","name":"Zeta","cwd":"/z","updatedAt":20}]})"_json;
    loop.advance(5s);
    ASSERT_EQ(state().agentSlots.size(), 2u);
    EXPECT_EQ(state().agentSlots[1].id, "z");
    EXPECT_EQ(state().agentSlots[1].latestTurnID, std::nullopt);
    EXPECT_NE(phaseOf("z"), Phase::completedUnread);

    server->results["thread/list"] = R"({"data":[{"id":"a","name":"Alpha","cwd":"/a","updatedAt":30},
        {"id":"b","name":"Beta","cwd":"/b","updatedAt":20}]})"_json;
    completed("b", std::string(256, '7'));
    loop.advance(5s);
    EXPECT_EQ(state().agentSlots[1].latestTurnID, std::nullopt);
    completed("b", std::string(255, '7'));
    loop.advance(5s);
    EXPECT_EQ(state().agentSlots[1].latestTurnID, std::string(255, '7'));
}

TEST_F(CodexPhases, AKeyRecomputedBetweenRefreshesReadsTheUnreadMarksAsTheyAreNow) {
    chatGPT.load("a", R"({"requests":[]})"_json);
    start();
    EXPECT_EQ(phaseOf("a"), Phase::notLoaded);

    home.writeGlobalState(R"({"unreadThreadIds":["a"]})");
    chatGPT.patch(
        "a",
        R"([{"op":"add","path":["requests",0],"value":{"method":"mcpServer/elicitation/request"}}])"_json,
        {});
    loop.drain();
    EXPECT_EQ(phaseOf("a"), Phase::waitingForInput);
    chatGPT.patch("a", R"([{"op":"remove","path":["requests",0]}])"_json, {});
    loop.drain();
    EXPECT_EQ(phaseOf("a"), Phase::completedUnread);
}

TEST_F(CodexPhases, DesktopAttentionOutranksTheLogAndEndsWithTheConnection) {
    home.appendEvent("a", R"({"type":"task_started"})");
    chatGPT.load("a", R"({"requests":[]})"_json);
    start();
    chatGPT.patch(
        "a",
        R"([{"op":"add","path":["requests",0],"value":{"method":"mcpServer/elicitation/request"}}])"_json,
        {});
    loop.drain();
    EXPECT_EQ(phaseOf("a"), Phase::waitingForInput);

    // A patch that does not fit brings a fresh snapshot.
    chatGPT.patch("a", R"([{"op":"remove","path":["requests",5]}])"_json,
                  R"({"requests":[{"method":"item/fileChange/requestApproval"}]})"_json);
    loop.drain();
    EXPECT_EQ(phaseOf("a"), Phase::waitingForApproval);

    chatGPT.dropConnections();
    loop.drain();
    EXPECT_EQ(phaseOf("a"), Phase::active);
    loop.advance(5s);
    EXPECT_EQ(phaseOf("a"), Phase::waitingForApproval);
}

} // namespace
} // namespace velk::test
