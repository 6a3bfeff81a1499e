#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/status/hook_installer.hpp"
#include "VELK_Zarn_Host/clients/claude/status/status_tracker.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>

#include <fstream>

namespace velk::claude {
namespace {

namespace fs = std::filesystem;
using enum ClaudeObservedPhase;

const SessionRecords oneSession{{.sessionId = "local_a", .cliSessionId = "cli-a"}};

TEST(StatusLedger, InterpretsHookEvents) {
    const struct {
        std::string_view name, detail;
        ClaudeObservedPhase phase;
        bool changes = true;
    } steps[] = {
        {"SessionStart", "", idle},
        {"UserPromptSubmit", "", active},
        {"SessionStart", "", active, false},
        {"PreToolUse", "", active, false},
        {"PermissionRequest", R"(,"tool_name":"AskUserQuestion")", waitingForInput},
        {"PermissionRequest", "", waitingForApproval},
        {"PermissionDenied", "", idle},
        {"Notification", R"(,"notification_type":"elicitation_dialog")", waitingForInput},
        {"Notification", R"(,"notification_type":"Stop")", waitingForInput, false},
        {"stop", "", waitingForInput, false},
        {"SessionEnd", "", idle},
        {"Stop", "", completedUnread},
        {"SessionEnd", "", completedUnread, false},
        {"StopFailure", "", failed},
        {"SessionEnd", "", failed, false},
    };
    test::ManualLoop clock;
    StatusLedger ledger(clock);
    ledger.reconcileSessions(oneSession);
    for (const auto& step : steps) {
        const auto event =
            fmt::format(R"({{"hook_event_name":"{}","session_id":"cli-a"{}}})", step.name, step.detail);
        SCOPED_TRACE(event);
        EXPECT_EQ(ledger.applyHookEvent(Json::parse(event)), step.changes);
        EXPECT_EQ(ledger.phasesBySessionID(oneSession).at("local_a"), step.phase);
    }
    EXPECT_FALSE(ledger.applyHookEvent(R"({"hook_event_name":"Stop","session_id":7})"_json));
}

TEST(StatusLedger, LetsTheNewestOfReportAndRecordedErrorDecide) {
    test::ManualLoop clock;
    StatusLedger ledger(clock);
    SessionRecords records = oneSession;
    records[0].error = "Overloaded";
    records[0].lastActivityAt = clock.date().millisecondsSince1970();
    const auto phase = [&] { return ledger.phasesBySessionID(records).at("local_a"); };

    ledger.applyMainLogEvent(main_log::PhaseChanged{"local_a", active});
    EXPECT_EQ(phase(), failed);
    clock.advance(1s);
    ledger.applyHookEvent(R"({"hook_event_name":"Stop","session_id":"cli-a"})"_json);
    EXPECT_EQ(phase(), completedUnread);

    ledger.reconcileSessions(records);
    ledger.markSessionSeen("local_a");
    ledger.reconcileSessions(records);
    EXPECT_EQ(phase(), idle);
}

TEST(StatusLedger, AStampFromBeforeTheClockSteppedBackMakesNoReportStale) {
    test::ManualLoop clock;
    const auto phase = [&](const StatusLedger& ledger) {
        return ledger.phasesBySessionID(oneSession).at("local_a");
    };
    StatusLedger ledger(clock);
    ledger.reconcileSessions(oneSession);
    ledger.applyHookEvent(R"({"hook_event_name":"Stop","session_id":"cli-a"})"_json);
    clock.setDate(clock.date() - 600s);
    ledger.markSessionSeen("local_a");
    EXPECT_EQ(phase(ledger), idle);
    ledger.applyHookEvent(R"({"hook_event_name":"StopFailure","session_id":"cli-a"})"_json);
    EXPECT_EQ(phase(ledger), failed);

    // As restored from the journal after a restart.
    StatusLedger restored(clock, {.localStates = {{"local_a", {active, clock.date() + 600s}}}});
    restored.reconcileSessions(oneSession);
    restored.applyHookEvent(R"({"hook_event_name":"Stop","session_id":"cli-a"})"_json);
    EXPECT_EQ(phase(restored), completedUnread);
    restored.applyMainLogEvent(main_log::PhaseChanged{"local_a", idle});
    EXPECT_EQ(phase(restored), idle);
}

TEST(StatusLedger, ForgetsAnUnknownSessionAndItsRequestsAfterFiveMinutes) {
    test::ManualLoop clock;
    StatusLedger ledger(clock);
    ledger.applyMainLogEvent(main_log::PermissionRequested{"r1", {"local_a", "Bash"}});
    ledger.applyMainLogEvent(main_log::PermissionRequested{"r2", {"local_gone", "Bash"}});

    clock.advance(300s);
    ledger.reconcileSessions(oneSession);
    EXPECT_EQ(ledger.journal().localStates.size(), 2u);
    clock.advance(1s);
    ledger.reconcileSessions(oneSession);
    EXPECT_EQ(ledger.journal().localStates.size(), 1u);
    EXPECT_EQ(ledger.journal().pendingPermissions, (PendingPermissions{{"r1", {"local_a", "Bash"}}}));
}

TEST(StatusLedger, KeepsTheNewestRequestsOfASessionAndTheNewestUnknownSessions) {
    // Without bounds, a log full of requests or of sessions grew a journal past what a start reads again.
    test::ManualLoop clock;
    StatusLedger ledger(clock);
    for (int index = 0; index <= 16; ++index)
        ledger.applyMainLogEvent(
            main_log::PermissionRequested{fmt::format("r{:02}", index), {"local_a", "Bash"}});
    EXPECT_EQ(ledger.journal().pendingPermissions.size(), StatusLedger::maximumPendingPerSession);
    EXPECT_FALSE(ledger.journal().pendingPermissions.contains("r00"));
    EXPECT_FALSE(ledger.applyMainLogEvent(main_log::PermissionAnswered{"r00", active}));
    EXPECT_TRUE(ledger.applyMainLogEvent(main_log::PermissionAnswered{"r16", active}));
    // The answered one leaves room for another without forgetting an older one.
    ledger.applyMainLogEvent(main_log::PermissionRequested{"r17", {"local_a", "Bash"}});
    EXPECT_TRUE(ledger.journal().pendingPermissions.contains("r01"));

    ledger.reconcileSessions(oneSession);
    for (std::size_t index = 0; index <= StatusLedger::maximumUnknownSessions; ++index) {
        clock.advance(1ms);
        ledger.applyMainLogEvent(main_log::PhaseChanged{fmt::format("local_u{}", index), active});
        ledger.forgetOldestUnknownSessions();
    }
    const ObservedStates& states = ledger.journal().localStates;
    EXPECT_EQ(states.size(), StatusLedger::maximumUnknownSessions + 1) << "Those of the records stay";
    EXPECT_TRUE(states.contains("local_a"));
    EXPECT_FALSE(states.contains("local_u0"));
    EXPECT_TRUE(states.contains("local_u1"));
}

TEST(MainLog, RecognisesItsLines) {
    using namespace main_log;
    const std::pair<std::string_view, std::optional<MainLogEvent>> cases[] = {
        {"12:00 [info] Starting local session \u00a0local_a in /w", PhaseChanged{"local_a", active}},
        {"Sending message to session x; Interrupting session local_b\r", PhaseChanged{"local_b", idle}},
        {"\xff [Stop hook] Query completed for session local_a (2s)",
         PhaseChanged{"local_a", completedUnread}},
        {"Emitted tool permission request r 1 for Web Fetch in session local_a",
         PermissionRequested{"r 1", {"local_a", "Web Fetch"}}},
        {"Emitted tool permission request r1 in session local_a for Bash", {}},
        {"Emitted tool permission request r1 for in session local_a", {}},
        {"Received permission response for r1: DENY (tool: Bash)", PermissionAnswered{"r1", idle}},
        {"Received permission response for r1:once", PermissionAnswered{"r1", active}},
        {"Received permission response for r1 deny", {}},
        {"Received permission response for r1: ", {}},
    };
    for (const auto& [line, event] : cases)
        EXPECT_TRUE(parseMainLogLine(line) == event) << line;
}

TEST(MainLog, TakesNoWordLongerThanAnIdentifierForOne) {
    using namespace main_log;
    const std::string longest = "local_" + std::string(maximumIdentifierBytes - 6, 'x');
    const std::string over = longest + "x";
    EXPECT_TRUE(parseMainLogLine("Starting local session " + longest) ==
                MainLogEvent(PhaseChanged{longest, active}));
    EXPECT_TRUE(parseMainLogLine("Emitted tool permission request " + longest + " for " + longest +
                                 " in session " + longest) ==
                MainLogEvent(PermissionRequested{longest, {longest, longest}}));
    for (const std::string& line :
         {"Starting local session " + over,
          "Emitted tool permission request " + over + " for Bash in session local_a",
          "Emitted tool permission request r1 for " + over + " in session local_a"})
        EXPECT_FALSE(parseMainLogLine(line)) << line.substr(0, 40);

    test::ManualLoop clock;
    StatusLedger ledger(clock);
    const auto stop = [&](const std::string& sessionID) {
        return ledger.applyHookEvent(Json::Object{{"hook_event_name", "Stop"}, {"session_id", sessionID}});
    };
    EXPECT_FALSE(stop(std::string(maximumIdentifierBytes + 1, 'c')));
    EXPECT_TRUE(stop(std::string(maximumIdentifierBytes, 'c')));
    // Nor is a record's id kept that is none.
    ledger.reconcileSessions({{.sessionId = std::string(maximumIdentifierBytes + 1, 'l'),
                               .cliSessionId = std::string(maximumIdentifierBytes, 'c')}});
    EXPECT_TRUE(ledger.journal().localStates.empty());
}

struct Status : testing::Test {
    Status() { context.paths.configuration = context.root / "config"; }

    void restart() {
        tracker.emplace(context.loop, context.paths,
                        ObservabilityLog(context.observability, ObservabilityDomain::claude, "claude.status"),
                        [this](const Path& file) {
                            return isRemovalRefused ? std::make_error_code(std::errc::operation_not_permitted)
                                                    : StatusTracker::removeFile(file);
                        });
        tracker->loadJournal();
        tracker->catchUp();
    }
    ClaudeObservedPhase phase() {
        tracker->reconcileSessions(oneSession);
        tracker->poll();
        return tracker->ledger().phasesBySessionID(oneSession).at("local_a");
    }
    void log(std::string_view text) { test::appendToFile(mainLogFile(context.paths), text); }

    /// As for a file that the user cannot delete.
    bool isRemovalRefused = false;
    test::TestContext<> context;
    Path journal = context.paths.product / "ClaudeStatusJournal.json";
    Path settings = settingsFile(context.paths);
    std::optional<StatusTracker> tracker;
};

TEST_F(Status, AppliesEachWholeLogLineOnceAcrossRestartsAndRotation) {
    log("Starting local session local_a\nEmitted tool permission request r1 for Ba");
    restart();
    EXPECT_EQ(phase(), idle) << "A fresh installation replays nothing";

    log("sh in session local_a");
    restart();
    EXPECT_EQ(phase(), idle) << "The identifier may not be complete yet";
    log("\n");
    EXPECT_EQ(phase(), waitingForApproval);

    fs::rename(mainLogFile(context.paths), context.root / "main.old.log");
    restart();
    EXPECT_EQ(phase(), waitingForApproval);
    // This line straddles two reads.
    log(std::string(main_log::chunkBytes - 10, '.') + "\nReceived permission response for r1: once\n");
    EXPECT_EQ(phase(), active);

    fs::resize_file(mainLogFile(context.paths), 0);
    log("[Stop hook] Query completed for session local_a\n");
    EXPECT_EQ(phase(), completedUnread);
    tracker->markSessionSeen("local_a");
    restart();
    EXPECT_EQ(phase(), idle);

    fs::remove(journal);
    context.loop.advance(1s);
    phase();
    EXPECT_FALSE(fs::exists(journal)) << "Nothing has changed, so nothing is written";
}

TEST_F(Status, ReadsAnUnfinishedLineOnceAndSkipsOneTooLongToMatter) {
    log("Starting local session local_b\n");
    restart();
    log("[Stop hook] Query completed for session local_a");
    EXPECT_EQ(phase(), idle);
    {
        // In place: only a reader that read the line again would see this.
        std::fstream file(mainLogFile(context.paths), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::string_view("Starting local session local_b\n[St").size());
        file << 'i';
    }
    log("\n");
    EXPECT_EQ(phase(), completedUnread);

    log("Interrupting session local_a " + std::string(1 << 20, '.'));
    EXPECT_EQ(phase(), completedUnread);
    log(".\nStarting local session local_b\n");
    EXPECT_EQ(phase(), completedUnread);
    log("Interrupting session local_a\n");
    EXPECT_EQ(phase(), idle);
}

TEST_F(Status, DrainsTheInboxOldestFirst) {
    const Path inbox = hookEventFolder(context.paths);
    const auto drop = [&](const char* name, std::string_view event, Duration age) {
        writeFileAtomically(inbox / name,
                            fmt::format(R"({{"hook_event_name":"{}","session_id":"cli-a"}})", event));
        fs::last_write_time(inbox / name, fs::file_time_type::clock::now() - age);
    };
    drop("event.1.json", "Elicitation", 10s);
    drop("event.2.json", "Stop", 20s);
    drop("event.3.json", "\"broken", 5s);
    drop(".event.json", "StopFailure", 0s);
    // A hook's temporary, left by a kill, goes once no hook could still be writing it.
    drop(".event.abandoned", "UserPromptSubmit", 61min);
    drop(".event.writing", "UserPromptSubmit", 59min);

    restart();
    EXPECT_EQ(phase(), waitingForInput);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(inbox))
        left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{".event.json", ".event.writing"}));
}

TEST_F(Status, AppliesAnEventFileThatCannotBeRemovedOnceAndRemovesItLater) {
    const Path inbox = hookEventFolder(context.paths);
    log("Starting local session local_a\n");
    restart();
    isRemovalRefused = true;
    writeFileAtomically(inbox / "event.1.json",
                        R"({"hook_event_name":"PermissionRequest","session_id":"cli-a","tool_name":"Bash"})");
    EXPECT_EQ(phase(), waitingForApproval);
    log("[Stop hook] Query completed for session local_a\n");
    EXPECT_EQ(phase(), completedUnread);
    fs::remove(journal);
    context.loop.advance(1s);
    EXPECT_EQ(phase(), completedUnread);
    EXPECT_FALSE(fs::exists(journal)) << "Nothing has changed, so nothing is written";

    // A new event of the same name is news.
    fs::last_write_time(inbox / "event.1.json", fs::file_time_type::clock::now() + 1s);
    EXPECT_EQ(phase(), waitingForApproval);
    isRemovalRefused = false;
    EXPECT_EQ(phase(), waitingForApproval);
    EXPECT_TRUE(fs::is_empty(inbox));
}

TEST_F(Status, AppliesAnEventFileOnceThroughARestartWhenItIsLeftBehind) {
    const Path inbox = hookEventFolder(context.paths);
    const fs::file_time_type writtenAt(-4'700'000'000'123'456'789ns);
    // A file that refuses to go, and one left by a kill between the journal's write and the removal.
    for (const bool goesAfterRestart : {false, true}) {
        SCOPED_TRACE(goesAfterRestart);
        fs::remove(journal);
        fs::remove(mainLogFile(context.paths));
        log("Starting local session local_a\n");
        restart();
        isRemovalRefused = true;
        writeFileAtomically(
            inbox / "event.1.json",
            R"({"hook_event_name":"PermissionRequest","session_id":"cli-a","tool_name":"Bash"})");
        fs::last_write_time(inbox / "event.1.json", writtenAt);
        EXPECT_EQ(phase(), waitingForApproval);
        EXPECT_EQ(Json::parse(readFile(journal))["appliedEventFiles"],
                  R"({"event.1.json":-4700000000123456789})"_json);

        context.loop.advance(1s);
        log("[Stop hook] Query completed for session local_a\n");
        isRemovalRefused = !goesAfterRestart;
        restart();
        EXPECT_EQ(phase(), completedUnread);
        EXPECT_EQ(fs::exists(inbox / "event.1.json"), !goesAfterRestart);
        log("Interrupting session local_a\n");
        EXPECT_EQ(phase(), idle);
        EXPECT_EQ(Json::parse(readFile(journal)).find("appliedEventFiles") != nullptr, !goesAfterRestart)
            << "A file that has gone leaves at the next write";
        isRemovalRefused = false;
        phase();
    }
}

TEST_F(Status, ReadsTheAppliedFilesOfAJournalAndOneWrittenBeforeThem) {
    struct Case {
        std::string_view member;
        AppliedEventFiles applied;
        bool isRead = true;
    };
    const Case cases[] = {
        {"", {}},
        {R"(,"appliedEventFiles":{"event.1.json":-5,"event.2.json":7})",
         {{"event.1.json", -5}, {"event.2.json", 7}}},
        // As for any member, all or nothing.
        {R"(,"appliedEventFiles":["event.1.json"])", {}, false},
        {R"(,"appliedEventFiles":{"event.1.json":"7"})", {}, false},
    };
    for (const auto& [member, applied, isRead] : cases) {
        SCOPED_TRACE(member);
        const std::string text = fmt::format(R"({{"version":3,"localStates":{{"local_a":{{"phase":"active",
            "updatedAt":1}}}},"cliStates":{{}},"pendingPermissions":{{}}{}}})",
                                             member);
        writeFileAtomically(journal, text);
        const ClaudeStatusJournal read = loadJournal(journal, mainLogFile(context.paths), {});
        EXPECT_EQ(read.appliedEventFiles, applied);
        EXPECT_EQ(read.localStates.size(), isRead ? 1U : 0U);
        EXPECT_EQ(readFile(journal), text) << "Nothing is to be brought up to date";
    }
}

TEST_F(Status, KeepsTheNewestAppliedFilesThatTheNextStartReads) {
    // The longest names, each of whose bytes is written as an escape; past the bound, short ones will do.
    const auto name = [](std::size_t index, bool isLongest) {
        return fmt::format("{:06}", index) +
               std::string(isLongest ? maximumIdentifierBytes - 11 : 0, '\x01') + ".json";
    };
    for (const std::size_t count : {maximumAppliedEventFiles, maximumAppliedEventFiles + 1}) {
        SCOPED_TRACE(count);
        const bool isLongest = count == maximumAppliedEventFiles;
        ClaudeStatusJournal written;
        written.localStates["local_a"] = {.phase = active, .updatedAt = Date::fromSecondsSince2001(1)};
        // The oldest last, with the longest times.
        for (std::size_t index = 0; index < count; ++index)
            written.appliedEventFiles[name(index, isLongest)] =
                std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(count - index);
        ASSERT_TRUE(saveJournal(journal, written));

        const ClaudeStatusJournal read = loadJournal(journal, mainLogFile(context.paths), {});
        EXPECT_EQ(read.localStates, written.localStates);
        ASSERT_EQ(read.appliedEventFiles.size(), maximumAppliedEventFiles);
        EXPECT_TRUE(read.appliedEventFiles.contains(name(0, isLongest)));
        EXPECT_EQ(read.appliedEventFiles.contains(name(count - 1, isLongest)), isLongest)
            << "The oldest goes first";
    }
}

TEST_F(Status, ReadsThePermissionRequestOfAnyRealToolInputAndDropsAFilePastTheBound) {
    const Path inbox = hookEventFolder(context.paths);
    restart();
    // Only its size is looked at.
    writeFileAtomically(inbox / "event.1.json", R"({"hook_event_name":"Stop","session_id":"cli-a"})");
    fs::resize_file(inbox / "event.1.json", StatusTracker::maximumHookEventSize + 1);
    EXPECT_EQ(phase(), idle);
    EXPECT_TRUE(fs::is_empty(inbox));
    context.loop.drain();
    EXPECT_EQ(std::ranges::count(context.observability.events(),
                                 ObservabilityIdentifier("claude.status.line140.warning"),
                                 &ObservabilityEvent::failureCode),
              1);

    // A Write of 5 MiB, and one of 40 MiB, waiting for the user.
    for (const std::size_t size : {std::size_t{5} << 20, std::size_t{40} << 20}) {
        writeFileAtomically(inbox / "event.2.json",
                            fmt::format(R"({{"session_id":"cli-a","tool_input":{{"file_path":"/w/f",
                                            "content":"{}\n"}},"hook_event_name":"PermissionRequest",
                                            "tool_name":"Write"}})",
                                        std::string(size, 'x')));
        EXPECT_EQ(phase(), waitingForApproval) << size;
        writeFileAtomically(inbox / "event.3.json", R"({"hook_event_name":"Stop","session_id":"cli-a"})");
        EXPECT_EQ(phase(), completedUnread);
    }
}

TEST_F(Status, UpgradesOlderJournalsFromTheWholeLog) {
    log("Emitted tool permission request r1 for Bash in session local_denied\n"
        "Received permission response for r1: deny\n"
        "Emitted tool permission request r2 for Bash in session local_waits\n"
        "Received permission response for r2: once\n"
        "Emitted tool permission request r3 for Edit in session local_waits\n"
        "Emitted tool permission request r4 for Edit in session local_done\n"
        "[Stop hook] Query completed for session local_done\n"
        "Interrupting session local_cut");
    const auto upgraded = [&](std::string_view version) {
        writeFileAtomically(journal, "{" + std::string(version) + R"("mainLogFileNumber":1,"mainLogOffset":2,
            "localStates":{"local_denied":{"phase":"waitingForApproval","updatedAt":1},
                           "local_waits":{"phase":"waitingForApproval","updatedAt":2},
                           "local_done":{"phase":"active","updatedAt":3},
                           "local_cut":{"phase":"active","updatedAt":5}},
            "cliStates":{"twin":{"phase":"active","updatedAt":3},"other":{"phase":"active","updatedAt":4}}})");
        loadJournal(journal, mainLogFile(context.paths), Date::fromSecondsSince2001(9));
        return Json::parse(readFile(journal));
    };

    EXPECT_EQ(upgraded(R"("version":2,)"), R"({"version":3,"mainLogFileNumber":1,"mainLogOffset":2,
        "localStates":{"local_denied":{"phase":"idle","updatedAt":9},
                       "local_waits":{"phase":"waitingForApproval","updatedAt":2},
                       "local_done":{"phase":"completedUnread","updatedAt":9},
                       "local_cut":{"phase":"idle","updatedAt":9}},
        "cliStates":{"twin":{"phase":"completedUnread","updatedAt":9},"other":{"phase":"active","updatedAt":4}},
        "pendingPermissions":{"r3":{"localSessionID":"local_waits","toolName":"Edit"}}})"_json);

    const Json fromFirstVersion = upgraded("");
    EXPECT_EQ(fromFirstVersion["localStates"]["local_done"]["phase"], "idle");
    EXPECT_FALSE(fromFirstVersion.find("mainLogOffset"));
}

TEST_F(Status, WritesAJournalThatTheNextStartReadsLettingTheOldestStatesGo) {
    // Each state is three values of the reader's million.
    constexpr int sessions = 340'000;
    ClaudeStatusJournal written;
    for (int session = 0; session < sessions; ++session)
        written.localStates[fmt::format("local_{}", session)] = {
            .phase = idle, .updatedAt = Date::fromSecondsSince2001(session)};
    written.cliStates["cli"] = {.phase = active, .updatedAt = Date::fromSecondsSince2001(sessions)};
    written.pendingPermissions = {{"old", {.localSessionID = "local_0", .toolName = "Bash"}},
                                  {"new", {.localSessionID = fmt::format("local_{}", sessions - 1)}}};
    ASSERT_TRUE(saveJournal(journal, written));

    const ClaudeStatusJournal read = loadJournal(journal, mainLogFile(context.paths), {});
    EXPECT_GT(read.localStates.size(), sessions * 4 / 5);
    EXPECT_LT(read.localStates.size(), sessions);
    EXPECT_TRUE(read.localStates.contains(fmt::format("local_{}", sessions - 1)));
    EXPECT_FALSE(read.localStates.contains("local_0"));
    EXPECT_TRUE(read.cliStates.contains("cli"));
    ASSERT_EQ(read.pendingPermissions.size(), 1U);
    EXPECT_TRUE(read.pendingPermissions.contains("new"));
}

TEST_F(Status, AddsItsHooksToLinkedSettingsAndKeepsEverythingElse) {
    const Path real = context.root / "dotfiles/settings.json";
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    // Numbers that a Json value would round, and one that it would write in another form.
    const std::string numbers = "[-9223372036854775809, 123456789012345678901234567890,-0.0,1E2]";
    writeFileAtomically(
        real,
        R"({"big":18446744073709551615,"env":{"A":null,"B":"}\"],"},"numbers":)" + numbers +
            R"(,"hooks":{"Own":1,"Stop":["mine",{"hooks":[{"command":"x","timeout":1.50}]}]}})",
        mode);
    fs::create_directories(settings.parent_path());
    fs::create_symlink(real, settings);

    installHooks(context.paths);
    const Json written = Json::parse(readFile(real));
    EXPECT_TRUE(fs::is_symlink(settings));
    EXPECT_EQ(fs::status(real).permissions(), mode);
    EXPECT_EQ(written["big"].dump(), "18446744073709551615");
    EXPECT_EQ(written["env"], R"({"A":null,"B":"}\"],"})"_json);
    EXPECT_NE(readFile(real).find(numbers), std::string::npos) << readFile(real);
    EXPECT_NE(readFile(real).find(R"({"hooks":[{"command":"x","timeout":1.50}]})"), std::string::npos);
    EXPECT_EQ(written["hooks"].members().size(), 15u);
    EXPECT_EQ(written["hooks"]["Stop"],
              Json::parse(R"(["mine",{"hooks":[{"command":"x","timeout":1.5}]},
                              {"hooks":[{"type":"command","command":"')" +
                          context.paths.product.string() + R"(/ClaudeStatusHook.sh'"}]}])"));

    writeFileAtomically(real, written.dump());
    installHooks(context.paths);
    EXPECT_EQ(readFile(real), written.dump()) << "Complete settings are not rewritten";
}

TEST_F(Status, KeepsAByteOrderMarkAndRefusesSettingsThatReadTwoWays) {
    writeFileAtomically(settings, "\xEF\xBB\xBF{\"model\":\"x\",\"hooks\":{\"Own\":[1]}}");
    installHooks(context.paths);
    const std::string written = readFile(settings);
    EXPECT_TRUE(written.starts_with("\xEF\xBB\xBF{")) << written;
    EXPECT_EQ(Json::parse(written)["model"], "x");
    EXPECT_EQ(Json::parse(written)["hooks"]["Own"], Json::parse("[1]"));
    EXPECT_EQ(Json::parse(written)["hooks"].members().size(), 15u);
}

TEST_F(Status, RefusesAScriptPathThatTheSettingsCannotHold) {
    context.paths.product = context.root / "data\xFF/VELK Zarn";
    writeFileAtomically(settings, "{}");
    EXPECT_EQ(test::failureOf([&] { installHooks(context.paths); }),
              "The hooks were not installed: the path of the status hook script is not valid UTF-8, which "
              "Claude Code's settings cannot hold");
    EXPECT_EQ(readFile(settings), "{}");
}

TEST_F(Status, LeavesSettingsAloneThatItCannotReadOrUnderstand) {
    for (const char* contents : {"{\"model\":", "[]", ""}) {
        writeFileAtomically(settings, contents);
        EXPECT_THROW(installHooks(context.paths), Error);
        EXPECT_EQ(readFile(settings), contents);
    }
    // Unreadable for the superuser too.
    fs::remove(settings);
    fs::create_symlink(settings, settings);
    EXPECT_THROW(installHooks(context.paths), Error);
    EXPECT_TRUE(fs::is_symlink(settings));
}

} // namespace
} // namespace velk::claude
