#include "VELK_Zarn_Host/clients/cursor/cursor_integration_service.hpp"
#include "VELK_Zarn_Host/clients/cursor/shortcut_controller.hpp"
#include "domain/client/built_in_manifests.hpp"
#include "domain/dictation/dictation_action.hpp"
#include "support/cursor/cursor_files.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk {
namespace {

using test::CursorFiles;
using testing::ElementsAre;
using Phase = ClientResourcePhase;

struct Cursor : testing::Test {
    test::TestContext<> context;
    test::ManualLoop& loop = context.loop;
    test::FakeDesktop desktop{loop};
    CursorFiles files{context.paths.home};
    std::optional<CursorIntegrationService> service;
    std::vector<ClientActionResult> results;
    int publications = 0;

    Cursor() {
        desktop.workspace.install(cursorBundleIdentifier, "2.1");
        desktop.workspace.start(cursorBundleIdentifier);
        desktop.workspace.onURL = [this](const std::string& url) {
            files.putItem("cursor/glass.selectedAgent", url.substr(url.find('=') + 1));
        };
        launch();
    }

    void launch() { launch(context); }
    void launch(HostContext host) {
        service.emplace(host, desktop, BuiltInClientManifests::cursor(), [](auto&) {});
        service->onState = [this](auto&) { ++publications; };
        service->onActionResult = [this](const ClientActionResult& result) { results.push_back(result); };
        service->start();
    }

    /// The test's context, with what runs off the main thread run by `reads`.
    HostContext readingThrough(EventLoop& reads) {
        return {reads,        context.defaults, context.observability,
                context.info, context.paths,    context.children};
    }

    ClientStateSnapshot poll() {
        loop.advance(500ms);
        return service->state();
    }

    std::string titles() {
        std::string joined;
        for (const ClientResource& task : poll().resources)
            joined += (joined.empty() ? "" : " ") + task.title.substr(5);
        return joined;
    }

    /// Phase, detail, version, the number of tasks and the selection, as published.
    std::string outcome() {
        const ClientStateSnapshot state = poll();
        const std::string selected = state.selectedResourceID.value_or("none");
        return fmt::format("{}: {}; {}; {} tasks; {}", rawValue(state.servicePhase), state.detail,
                           state.runtimeVersion.value_or("no version"), state.resources.size(),
                           selected.starts_with("00000000-") ? selected.substr(24) : selected);
    }

    Phase phaseOf(int task) {
        const auto resources = poll().resources;
        return findBy(resources, &ClientResource::id, CursorFiles::id(task))->phase;
    }

    void send(std::string behavior, std::optional<int> task = {}, std::optional<Json> value = {}) {
        service->execute({.clientID = ClientID::cursor,
                          .behaviorID = std::move(behavior),
                          .targetID = task ? std::optional(CursorFiles::id(*task)) : std::nullopt,
                          .value = std::move(value)},
                         UUID::random());
    }

    ClientActionResult perform(std::string behavior, std::optional<int> task = {},
                               std::optional<Json> value = {}) {
        results.clear();
        send(std::move(behavior), task, std::move(value));
        loop.advance(5s);
        EXPECT_EQ(results.size(), 1U);
        return results.at(0);
    }

    std::vector<std::string> keys() {
        std::vector<std::string> events = std::exchange(desktop.input.events, {});
        for (std::string& event : events)
            event.erase(event.find(" to "));
        return events;
    }
};

TEST_F(Cursor, PublishesTheFirstOfTheSidebarAndTheMostRecentOnce) {
    for (int task = 1; task <= 7; ++task)
        files.putTask(task, task, {{"trackedGitRepos", R"([{"repoPath":"/elsewhere/beta"}])"_json}});
    for (int task = 8; task <= 9; ++task)
        files.putTask(task, task);
    for (const auto& [key, value] :
         Json::Object{{"unifiedMode", "chat"}, {"isEphemeral", true}, {"isProject", true}, {"isDraft", true}})
        files.putTask(100 + static_cast<int>(key.size()) + key[2], 50, {{key, value}});
    EXPECT_EQ(titles(), "9 8 7 6 5 4");

    files.putItem(
        "cursor/glassSidebarSettings",
        R"({"groupBy":"repository","sortAgentsBy":"updated","sectionOrderByGroupBy":{"repository":["repo:/x/Beta","workspace:w1"]}})");
    EXPECT_EQ(titles(), "7 6 5 4 3 2 9 8");
    const ClientStateSnapshot state = service->state();
    EXPECT_EQ(
        toJson(state.resources.back(), {.dates = JsonOptions::Dates::millisecondsSince1970}),
        R"({"id":"00000000-0000-4000-8000-000000000008","title":"Task 8","subtitle":"Local","updatedAt":1700000000131,
                  "phase":"idle","source":"local","metadata":{"workspaceID":"w1","orderSource":"composerHeaders.recency",
                  "task.sidebarIndex":"8","task.recentIndex":"1"}})"_json);
    EXPECT_EQ(state.runtimeVersion, "2.1");
    EXPECT_EQ(state.mappingRevision, state.sequence);

    publications = 0;
    loop.advance(10s);
    EXPECT_EQ(publications, 0);
}

TEST_F(Cursor, SaysWhyThereAreNoTasks) {
    using enum ClientServicePhase;
    EXPECT_EQ(poll().detail, "Cursor connected: no indexed tasks");
    files.putTask(1, 1);
    // Each fault comes earlier in the reading than the one before.
    const std::tuple<const char*, ClientServicePhase, const char*> faults[] = {
        {"REPLACE INTO ItemTable VALUES ('cursor/glass.selectedAgent', 5)", failed,
         "Cursor's selected task is invalid"},
        {"UPDATE composerHeaders SET createdAt = 1.5", failed,
         "Cursor's task registry contains an invalid date"},
        {"UPDATE composerHeaders SET value = '{}'", failed, "Cursor's task header is invalid"},
        {"UPDATE composerHeaders SET workspaceId = ''", failed,
         "Cursor's task registry contains an empty ID"},
        {"UPDATE ItemTable SET value = replace(value, 'updated', 'name')", incompatible,
         "Cursor task keys require the sidebar to be sorted by Updated"},
        {"DELETE FROM ItemTable", failed, "Cursor's sidebar settings could not be queried"},
        {"ALTER TABLE composerHeaders ADD COLUMN tenth", incompatible,
         "Cursor's task registry schema is not supported"},
    };
    for (const auto& [statement, phase, detail] : faults) {
        files.execute(statement);
        EXPECT_EQ(poll().detail, detail);
        EXPECT_EQ(service->state().servicePhase, phase) << detail;
    }
    EXPECT_EQ(perform("client.focus").failure, ClientActionFailure::incompatibleVersion);
    desktop.workspace.installed.clear();
    EXPECT_EQ(poll().detail, "Cursor is not installed");
}

TEST_F(Cursor, PublishesWhatEachInspectionFound) {
    files.putTask(1, 1);
    files.putTask(2, 2);
    files.putTask(3, 3, {{"isProject", true}});
    files.select(1);
    EXPECT_EQ(outcome(), "ready: Cursor connected; 2.1; 2 tasks; 000000000001");
    files.select(3);
    EXPECT_EQ(outcome(), "ready: Cursor connected; 2.1; 2 tasks; none");
    files.select(2);
    EXPECT_EQ(outcome(), "ready: Cursor connected; 2.1; 2 tasks; 000000000002");
    files.execute("DELETE FROM ItemTable WHERE key = 'cursor/glass.selectedAgent'");
    EXPECT_EQ(outcome(), "ready: Cursor connected; 2.1; 2 tasks; 000000000002");
    files.execute("UPDATE composerHeaders SET isArchived = 1 WHERE recency = 2");
    EXPECT_EQ(outcome(), "ready: Cursor connected; 2.1; 1 tasks; none");

    files.select(1);
    files.execute("UPDATE composerHeaders SET value = '{\"composerId\":' WHERE recency = 1");
    EXPECT_EQ(outcome(), "failed: The data is not valid JSON near byte 15; 2.1; 0 tasks; none");
    std::filesystem::remove(files.database());
    EXPECT_EQ(outcome(), "failed: Cursor's task schema could not be inspected; 2.1; 0 tasks; none");
    desktop.workspace.installed.clear();
    EXPECT_EQ(outcome(), "unavailable: Cursor is not installed; no version; 0 tasks; none");

    desktop.workspace.install(cursorBundleIdentifier);
    CursorFiles again(context.paths.home);
    EXPECT_EQ(outcome(), "ready: Cursor connected: no indexed tasks; no version; 0 tasks; none");
    EXPECT_TRUE(perform("newTask").success);
    EXPECT_EQ(outcome(),
              "ready: Cursor connected: no indexed tasks; no version; 0 tasks; __cursor_new_task__");
    EXPECT_EQ(outcome(),
              "ready: Cursor connected: no indexed tasks; no version; 0 tasks; __cursor_new_task__");
}

TEST_F(Cursor, ShowsARunningTaskAsActiveAndOnlyThenOneThatWaitsOrFailed) {
    const std::string failedTurn = "{\"type\":\"turn_ended\",\"status\":\"error\"}\n";
    const std::string finishedTurn = "{\"type\":\"turn_ended\",\"status\":\"completed\"}\n";
    const Json::Object waits{{"hasBlockingPendingActions", true}};
    const Json::Object unread{{"hasUnreadMessages", true}};
    files.putTask(1, 7, {{"hasBlockingPendingActions", true}, {"hasUnreadMessages", true}});
    files.appendLog(CursorFiles::acquireLine(1, "w1"));
    files.putTask(2, 6, waits);
    files.appendTranscript(2, failedTurn);
    files.putTask(3, 5, unread);
    files.appendTranscript(3, finishedTurn + failedTurn + "not json\n5\n[]\n{\"type\":\"turn_started\"}\n");
    files.putTask(4, 4, unread);
    files.appendTranscript(4, failedTurn + finishedTurn);
    files.putTask(5, 3);
    files.appendTranscript(5, failedTurn);
    for (int line = 0; line < 1024; ++line)
        files.appendTranscript(5, R"({"type":"tool_call","padding":"................................"})"
                                  "\n");
    files.putTask(6, 2, waits);
    files.putTask(7, 1, waits);

    const auto resources = poll().resources;
    std::vector<Phase> phases;
    for (const ClientResource& task : resources)
        phases.push_back(task.phase);
    EXPECT_THAT(phases, ElementsAre(Phase::active, Phase::waitingForInput, Phase::failed,
                                    Phase::completedUnread, Phase::idle, Phase::waitingForInput));

    const std::pair<int, bool> approvals[] = {{2, true}, {1, false}, {3, false}, {7, false}};
    for (const auto& [task, isAvailable] : approvals) {
        files.select(task);
        const auto states = poll().behaviorStates;
        EXPECT_EQ(states.at("approval.approve").isAvailable, isAvailable) << task;
        EXPECT_EQ(states.at("approval.decline").isAvailable, isAvailable) << task;
    }
}

TEST_F(Cursor, FollowsARunThroughALargeLogUntilItIsReadAndRemembersThat) {
    files.putTask(1, 1, {{"hasUnreadMessages", true}});
    files.appendLog(CursorFiles::acquireLine(1, "stale"), "20260101T090000");
    // Seen first while small: one that is large already is not followed.
    files.appendLog("");
    poll();
    files.appendLog(std::string(2 << 20, 'x') + CursorFiles::acquireLine(1, "inOverlongLine") +
                    CursorFiles::acquireLine(1, "a") + CursorFiles::acquireLine(1, "b", "10:01:00"));
    EXPECT_EQ(phaseOf(1), Phase::active);

    const std::string last = CursorFiles::releaseLine(1, "b");
    files.appendLog(CursorFiles::releaseLine(1, "a", "10:02:00") + last.substr(0, last.size() - 1));
    EXPECT_EQ(phaseOf(1), Phase::active);
    files.appendLog("\n");
    EXPECT_EQ(phaseOf(1), Phase::completedUnread);

    files.appendTranscript(1, R"({"role":"user","message":{"content":[{"type":"text","text":"Go"}]}}
{"role":"assistant","message":{"content":[{"type":"text","text":"Hi"},{"type":"tool","text":"x"},{"type":"text","text":"there"}]}}
{"role":"assistant","message":{"content":[{"type":"text","text":" "}]}}
)");
    const AgentTaskPreview preview = perform("resource.preview", 1).taskPreview.value();
    EXPECT_EQ(preview.latestAssistantMessage, "Hi\n\nthere");
    EXPECT_FALSE(preview.latestUserMessage);
    EXPECT_EQ(preview.turnCompletedAt.value().secondsSince(preview.turnStartedAt.value()), 179.75);

    EXPECT_EQ(perform("client.slot.0", 1).detail, "Opened Task 1");
    launch();
    EXPECT_EQ(phaseOf(1), Phase::idle);
    files.putTask(1, 2, {{"hasUnreadMessages", true}});
    EXPECT_EQ(phaseOf(1), Phase::completedUnread);
    files.appendTranscript(1, "{\"type\":\"turn_ended\",\"status\":\"error\"}\n");
    EXPECT_EQ(phaseOf(1), Phase::failed);
}

TEST_F(Cursor, FollowsTheLogsWhileCursorIsNotInstalled) {
    files.putTask(1, 1);
    files.appendTranscript(1, R"({"role":"assistant","message":{"content":[{"type":"text","text":"Done"}]}}
)");
    files.appendLog(CursorFiles::acquireLine(1, "a") + CursorFiles::releaseLine(1, "a"));
    EXPECT_EQ(phaseOf(1), Phase::idle);

    desktop.workspace.installed.clear();
    files.appendLog(CursorFiles::acquireLine(1, "b", "10:05:00") +
                    CursorFiles::releaseLine(1, "b", "10:06:00"));
    EXPECT_EQ(outcome(), "unavailable: Cursor is not installed; no version; 0 tasks; none");
    const AgentTaskPreview preview = perform("resource.preview", 1).taskPreview.value();
    ASSERT_TRUE(preview.turnStartedAt && preview.turnCompletedAt);
    EXPECT_EQ(preview.turnCompletedAt->secondsSince(*preview.turnStartedAt), 60);
}

TEST_F(Cursor, TheDatabaseCannotPointAtFilesOutsideTheProjectsFolder) {
    files.putTask(1, 1, {{"workspaceIdentifier", R"({"uri":{"fsPath":"/.."}})"_json}});
    test::appendToFile(context.paths.home / ".cursor/agent-transcripts" / CursorFiles::id(1) /
                           (CursorFiles::id(1) + ".jsonl"),
                       R"({"role":"assistant","message":{"content":[{"type":"text","text":"outside"}]}})");
    std::filesystem::create_directories(context.paths.home / ".cursor/projects");
    poll();
    EXPECT_EQ(perform("resource.preview", 1).failure, ClientActionFailure::messagePreviewUnavailable);
}

TEST_F(Cursor, ANavigationCannotComeBetweenSelectingAndApproving) {
    for (int task = 1; task <= 7; ++task)
        files.putTask(task, task, {{"hasBlockingPendingActions", task == 2}});
    files.select(2);
    EXPECT_TRUE(poll().behaviorStates.at("approval.approve").isAvailable);

    send("approval.approve", 2);
    loop.advance(60ms);
    send("resource.open", 7);
    send("resource.open", 3);
    loop.advance(1s);
    EXPECT_THAT(keys(), ElementsAre("key 22 command", "key 36 command", "key 23 command"));
    EXPECT_THAT(results, testing::UnorderedElementsAre(
                             testing::Field(&ClientActionResult::detail, "Sent Cursor's approval shortcut"),
                             testing::Field(&ClientActionResult::detail,
                                            "Superseded by a newer Cursor navigation action"),
                             testing::Field(&ClientActionResult::detail, "Opened Task 3")));
}

TEST_F(Cursor, AnOpenedTaskIsNamedAsItWasWhenTheControllerAsked) {
    for (int task = 1; task <= 3; ++task)
        files.putTask(task, task);
    poll();
    files.putTask(3, 3, {{"name", "Renamed"}});
    // The submission reads the tasks again while the navigation waits for its turn.
    send("composer.submit", 2);
    send("resource.open", 3);
    loop.advance(1s);
    EXPECT_THAT(results, testing::ElementsAre(testing::Field(&ClientActionResult::detail,
                                                             "Cursor accepted the composer submission"),
                                              testing::Field(&ClientActionResult::detail, "Opened Task 3")));
}

TEST_F(Cursor, AnApprovalAnsweredInCursorMeanwhileIsNotAnsweredAgain) {
    for (int task = 1; task <= 3; ++task)
        files.putTask(task, task, {{"hasBlockingPendingActions", task == 2}});
    files.select(2);
    EXPECT_TRUE(poll().behaviorStates.at("approval.approve").isAvailable);

    // The keys would land in the composer, and Command-Return would send it.
    files.putTask(2, 5, {{"hasBlockingPendingActions", false}});
    for (const char* behavior : {"approval.approve", "approval.decline"}) {
        const ClientActionResult result = perform(behavior, 2);
        EXPECT_EQ(result.failure, ClientActionFailure::verificationFailed);
        EXPECT_EQ(result.detail, "The selected Cursor task is not awaiting attention");
    }
    EXPECT_TRUE(keys().empty());
}

TEST_F(Cursor, TwoControllersApprovingAtOnceAnswerTheRequestOnce) {
    for (int task = 1; task <= 3; ++task)
        files.putTask(task, task, {{"hasBlockingPendingActions", task == 2}});
    files.select(2);
    poll();
    keys();
    results.clear();
    send("approval.approve", 2);
    // Under way when the second comes: one more waits for each task.
    loop.advance(1ms);
    send("approval.decline", 2);
    loop.advance(5s);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].detail, "Sent Cursor's approval shortcut");
    EXPECT_EQ(results[1].detail, "That Cursor request has already been answered");
    EXPECT_EQ(std::ranges::count(keys(), "key 36 command"), 1);

    // A newer reading that still shows it waiting holds another request.
    files.putTask(2, 6, {{"hasBlockingPendingActions", true}});
    poll();
    EXPECT_EQ(perform("approval.decline", 2).detail, "Sent Cursor's decline shortcut");
}

TEST_F(Cursor, RefusesWhatItCannotDoSafely) {
    for (int task = 1; task <= 7; ++task)
        files.putTask(task, task);
    poll();
    EXPECT_EQ(perform("composer.submit").detail, "Select a Cursor task before sending");
    EXPECT_EQ(perform("approval.decline", 7).detail, "Select the Cursor task that needs attention");
    EXPECT_EQ(perform("resource.open", 1).detail, "That Cursor task is not in the first six task slots");
    EXPECT_EQ(perform("resource.open", 7, R"({"taskKeyOrder":"recent"})"_json).detail, "Opened Task 7");
    EXPECT_EQ(perform("approval.decline", 7).detail, "The selected Cursor task is not awaiting attention");
    desktop.workspace.onURL = nullptr;
    EXPECT_EQ(perform("resource.open", 6, R"({"taskKeyOrder":"recent"})"_json).detail,
              "Cursor did not select the requested task");
    files.putItem("cursor/glassSidebarSettings", R"({"groupBy":"none","sortAgentsBy":"name"})");
    EXPECT_EQ(perform("composer.submit", 7).failure, ClientActionFailure::incompatibleVersion)
        << "Its old slot may be another task's now";
    desktop.input.trusted = false;
    EXPECT_EQ(perform("newTask").failure, ClientActionFailure::permissionDenied);
    EXPECT_TRUE(keys().empty());
}

// Each read of a locked database waits for it; the check must still end after about a second.
TEST(CursorTaskLink, GivesUpOnALockedDatabaseInItsOwnTime) {
    test::TestContext<test::RealLoop> context;
    test::FakeDesktop desktop{context.loop};
    CursorFiles files{context.paths.home};
    files.putTask(1, 1);
    const auto lock = files.lockDatabase();
    CursorAgentsShortcutController controller(context, desktop);
    EXPECT_EQ(test::failureOf([&] { context.loop.run(controller.openTaskLink(CursorFiles::id(1)), 30s); }),
              "Cursor did not select the requested task");
}

/// Cursor's files read off the main thread only when the test lets them, as if Cursor held its database.
class HeldReads final : public test::ManualLoopWithBackground {
public:
    using ManualLoopWithBackground::ManualLoopWithBackground;

    void runInBackground(Callback work) override {
        if (isHolding)
            return held_.push_back(std::move(work));
        work();
    }
    void release() {
        isHolding = false;
        for (Callback& work : std::exchange(held_, {}))
            work();
        loop_.drain();
    }
    std::size_t heldCount() const { return held_.size(); }

    bool isHolding = false;

private:
    std::vector<Callback> held_;
};

/// Three tasks, the second of them selected, and Cursor launched with its database read through `reads`.
void launchWithThreeTasks(Cursor& cursor, HeldReads& reads) {
    for (int task = 1; task <= 3; ++task)
        cursor.files.putTask(task, task);
    cursor.files.select(2);
    cursor.launch(cursor.readingThrough(reads));
}

TEST_F(Cursor, WhatWaitsBehindALockedDatabaseWaitsNoLongerThanWhatCameFirst) {
    HeldReads reads(loop);
    launchWithThreeTasks(*this, reads);
    poll();
    const auto composer = loop.run(service->freezeDictationTarget({}));

    reads.isHolding = true;
    for (int task = 1; task <= 3; ++task)
        send("composer.submit", task);
    send("client.focus");
    loop.advance(cursorDatabaseWaitLimit + 1s);
    std::vector<std::string> details;
    for (const ClientActionResult& result : results)
        details.push_back(result.detail.value_or(""));
    EXPECT_THAT(details,
                ElementsAre("Cursor's tasks could not be read in time",
                            "Cursor's tasks could not be read in time",
                            "Cursor's tasks could not be read in time", "Brought Cursor to the front"));
    const auto failure = test::thrownBy<DictationActionError>(
        [&] { loop.run(composer->prepare("hello", {}), cursorDatabaseWaitLimit * 2); });
    EXPECT_EQ(failure.value().code(), DictationActionFailure::composerUnavailable);
    EXPECT_TRUE(keys().empty());
    reads.release();
    service.reset();
}

TEST_F(Cursor, ABurstOfRequestsIsRefusedBusyAndATurnPastItsWaitLimitPressesNothing) {
    HeldReads reads(loop);
    launchWithThreeTasks(*this, reads);
    poll();
    keys();
    const auto submit = [&](std::string taskID) {
        service->execute(
            {.clientID = ClientID::cursor, .behaviorID = "composer.submit", .targetID = std::move(taskID)},
            UUID::random());
    };

    reads.isHolding = true;
    submit(CursorFiles::id(1));
    submit(CursorFiles::id(1));
    submit(CursorFiles::id(2));
    for (int other = 0; other < 7; ++other)
        submit(fmt::format("other {}", other));
    send("client.focus");
    std::vector<std::string> details;
    for (const ClientActionResult& result : std::exchange(results, {})) {
        EXPECT_EQ(result.failure, ClientActionFailure::controllerBusy);
        details.push_back(result.detail.value_or(""));
    }
    EXPECT_THAT(details,
                ElementsAre("An earlier Cursor request like this one is still waiting",
                            "Too many Cursor requests are waiting", "Too many Cursor requests are waiting"));

    // The first reads the tasks just within its limit; every other turn comes after its own.
    loop.advance(cursorDatabaseWaitLimit - 50ms);
    reads.release();
    loop.advance(cursorDatabaseWaitLimit);
    EXPECT_THAT(keys(), ElementsAre("key 20 command", "key 36"));
    ASSERT_EQ(results.size(), 8U);
    EXPECT_EQ(results[0].detail, "Cursor accepted the composer submission");
    for (std::size_t late = 1; late < results.size(); ++late)
        EXPECT_EQ(results[late].detail, "The Cursor request waited too long for its turn");
    service.reset();
}

TEST_F(Cursor, PreviewsShareTheReadOfTheirTaskInLineWithTheInspections) {
    for (int task = 1; task <= 6; ++task)
        files.putTask(task, task);
    HeldReads reads(loop);
    launch(readingThrough(reads));
    poll();

    reads.isHolding = true;
    for (int preview = 0; preview < 60; ++preview)
        send("resource.preview", 1);
    for (int task = 2; task <= 5; ++task)
        send("resource.preview", task);
    send("resource.preview", 6);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].detail, "Too many Cursor previews are waiting");
    loop.advance(1s);
    // However many wait, the shared pool holds one job: the inspector's.
    EXPECT_EQ(reads.heldCount(), 1U);
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[1].failure, ClientActionFailure::controllerBusy);
    EXPECT_EQ(results[1].detail, "Too many Cursor previews are being read");

    reads.release();
    loop.advance(1s);
    ASSERT_EQ(results.size(), 65U);
    EXPECT_EQ(std::ranges::count(results, results.back().detail, &ClientActionResult::detail), 63);
    service.reset();
}

TEST_F(Cursor, WhatWaitsBehindASlowButReadableDatabaseHasItsOwnTime) {
    HeldReads reads(loop);
    launchWithThreeTasks(*this, reads);
    // Cursor writes in long spells: the link is seen selected late, and then a fresh reading of the tasks
    // waits out another write.
    service->onActionResult = [&](const ClientActionResult& result) {
        results.push_back(result);
        reads.isHolding = true;
    };
    poll();
    constexpr Duration linkSeen = 3s;
    constexpr Duration freshReading = 2s;
    ASSERT_LT(linkSeen, cursorDatabaseWaitLimit);
    ASSERT_LT(freshReading, cursorDatabaseWaitLimit);

    reads.isHolding = true;
    send("resource.open", 3, R"({"taskKeyOrder":"recent"})"_json);
    send("composer.submit", 1);
    loop.advance(linkSeen);
    files.select(3);
    reads.release();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].detail, "Opened Task 3");
    loop.advance(freshReading);
    reads.release();
    loop.advance(1s);
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[1].detail, "Cursor accepted the composer submission");
    EXPECT_THAT(keys(), ElementsAre("key 20 command", "key 36"));
    service.reset();
}

// Longer than any one write of Cursor's, and than a second of reads.
TEST(CursorTaskLink, WaitsOutALongWriteOfCursors) {
    test::TestContext<test::RealLoop> context;
    test::FakeDesktop desktop{context.loop};
    CursorFiles files{context.paths.home};
    files.putTask(1, 1);
    files.select(1);
    std::shared_ptr<void> lock = files.lockDatabase();
    const Timer writeEnds = context.loop.after(1500ms, [&] { lock.reset(); });
    CursorAgentsShortcutController controller(context, desktop);
    EXPECT_NO_THROW(context.loop.run(controller.openTaskLink(CursorFiles::id(1)), 30s));
}

TEST_F(Cursor, APreparationRecordsTheTaskTheProcessAndTheTextAsPasted) {
    for (int task = 1; task <= 7; ++task)
        files.putTask(task, 8 - task);
    poll();
    const ProcessID cursor = desktop.workspace.running.at(0).processIdentifier;
    const struct {
        std::string target;
        std::optional<CursorAgentsShortcutController::Slot> slot;
        std::vector<std::string> keys;
    } cases[] = {
        {CursorFiles::id(4), 3, {"key 21 command", "key 9 command"}},
        {CursorFiles::id(7), std::nullopt, {"key 9 command"}},
        {cursorNewTaskID, std::nullopt, {"key 9 command"}},
    };
    for (const auto& [target, slot, pressed] : cases) {
        EXPECT_EQ(loop.run(service->prepareTranscript(" \n Hello there \n", target)),
                  (CursorTranscriptPreparation{target, cursor, "Hello there", slot}));
        EXPECT_EQ(keys(), pressed) << target;
    }
    EXPECT_THAT(desktop.workspace.openedURLs,
                ElementsAre("cursor://anysphere.cursor-deeplink/agent?id=" + CursorFiles::id(7)));

    const CursorTranscriptPreparation prepared{CursorFiles::id(4), cursor, "Hello there", 3};
    const auto failureOf = [&](std::string target, std::optional<CursorTranscriptPreparation> preparation) {
        return test::thrownBy<DictationActionError>(
                   [&] { loop.run(service->deliverTranscript(std::move(target), std::move(preparation))); })
            .value()
            .code();
    };
    EXPECT_EQ(failureOf(CursorFiles::id(4), std::nullopt), DictationActionFailure::submissionUnverified);
    EXPECT_EQ(failureOf(CursorFiles::id(5), prepared), DictationActionFailure::submissionUnverified);
    EXPECT_TRUE(keys().empty());
    loop.run(service->deliverTranscript(CursorFiles::id(4), prepared));
    EXPECT_THAT(keys(), ElementsAre("key 21 command", "key 36"));

    files.putTask(8, 9);
    files.select(8);
    poll();
    EXPECT_EQ(service->captureDictationTarget(), CursorFiles::id(8));
    desktop.workspace.installed.clear();
    poll();
    EXPECT_EQ(test::failureOf([&] { service->captureDictationTarget(); }), "Cursor is not installed");
}

TEST_F(Cursor, ADeliveryStoppedAfterItsTaskShortcutPostsNothingMore) {
    for (int task = 1; task <= 4; ++task)
        files.putTask(task, 8 - task);
    poll();
    const ProcessID cursor = desktop.workspace.running.at(0).processIdentifier;
    const CursorTranscriptPreparation prepared{CursorFiles::id(4), cursor, "Hello there", 3};
    for (const Duration stop : {0ms, 10ms, 49ms}) {
        TaskScope scope(loop);
        const TaskHandle delivery = scope.spawn(service->deliverTranscript(CursorFiles::id(4), prepared));
        ASSERT_TRUE(loop.runUntil([&] { return !desktop.input.events.empty(); }));
        loop.advance(stop);
        delivery.cancel();
        loop.advance(1s);
        EXPECT_THAT(keys(), ElementsAre("key 21 command")) << stop;
    }
}

TEST_F(Cursor, DictationFindsItsTaskAgainAfterTheSidebarHasSortedItself) {
    files.putTask(1, 1);
    files.select(1);
    poll();
    const auto composer = loop.run(service->freezeDictationTarget({}));
    const auto failureOf = [&](Task<> step) {
        return test::thrownBy<DictationActionError>([&] { loop.run(std::move(step)); }).value().code();
    };

    desktop.input.trusted = false;
    EXPECT_EQ(failureOf(composer->prepare("hello", {})), DictationActionFailure::accessibilityDenied);
    EXPECT_EQ(desktop.pasteboard.changeCount(), 0);
    desktop.input.trusted = true;

    files.putTask(2, 2);
    loop.run(composer->prepare("hello", {}));
    EXPECT_THAT(keys(), ElementsAre("key 19 command", "key 9 command"));
    for (int task = 3; task <= 7; ++task)
        files.putTask(task, task);
    loop.run(composer->deliver("hello", {}));
    EXPECT_THAT(desktop.workspace.openedURLs,
                ElementsAre("cursor://anysphere.cursor-deeplink/agent?id=" + CursorFiles::id(1)));
    EXPECT_THAT(keys(), ElementsAre("key 36"));

    desktop.workspace.quit(desktop.workspace.running.at(0).processIdentifier);
    desktop.workspace.start(cursorBundleIdentifier);
    EXPECT_EQ(failureOf(composer->deliver("hello", {})), DictationActionFailure::targetChanged);
}

} // namespace
} // namespace velk
