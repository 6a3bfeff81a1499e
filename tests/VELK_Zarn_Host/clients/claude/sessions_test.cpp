#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/service/catalogs.hpp"
#include "VELK_Zarn_Host/clients/claude/service/slot_mapping.hpp"
#include "VELK_Zarn_Host/clients/claude/sessions/session_store.hpp"
#include "VELK_Zarn_Host/clients/claude/sessions/transcript_reader.hpp"
#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "base/identifier.hpp"
#include "base/text.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>

#include <thread>

namespace velk::claude {
namespace {

using Strings = std::vector<std::string>;

template <typename Range, typename Member>
Strings each(const Range& range, Member member) {
    Strings values;
    for (const auto& element : range)
        values.push_back(element.*member);
    return values;
}

struct SessionStore : testing::Test {
    void write(const Path& name, std::string_view id, double activity, std::string_view more = "") {
        writeFileAtomically(
            root / name,
            fmt::format(R"({{"sessionId":"{}","cwd":"/w","lastActivityAt":{}{}}})", id, activity, more));
    }
    Strings listed() { return each(store.loadSessions(), &ClaudeDesktopSessionRecord::sessionId); }

    test::TestContext<> context;
    Path root = sessionRoot(context.paths);
    ClaudeDesktopSessionStore store{context.paths};
};

TEST_F(SessionStore, ListsReadableSessionsNewestFirstAndEachOnce) {
    EXPECT_EQ(listed(), Strings());

    write("local_1.json", "b", 5);
    write("account/org/local_2.json", "a", 5, R"(,"isArchived":false,"title":null,"unknown":[1])");
    write("local_3.json", "twice", 1, R"(,"title":"old")");
    write("local_4.json", "twice", 9, R"(,"title":"new")");
    write("local_archived.json", "archived", 7, R"(,"isArchived":true)");
    write("local_mistyped.json", "mistyped", 7, R"(,"title":4)");
    write("local_cut.json", "cut", 7, ",");
    write("local_huge.json", "huge", 7, std::string(10 << 20, ' '));
    for (const char* name : {"Local_5.json", "local_6.json.bak", ".hidden/local_7.json"})
        write(name, name, 7);
    std::filesystem::create_directory_symlink(root, root / "loop");

    EXPECT_EQ(listed(), (Strings{"twice", "a", "b"}));
    EXPECT_EQ(store.loadSessions().front().title, "new");
}

TEST_F(SessionStore, KnowsASessionOnlyByAnIdentifierAndDropsNamesPastOne) {
    const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string longest(maximumIdentifierBytes, 'i'), over(maximumIdentifierBytes + 1, 'o');
    const auto names = [](const std::string& name) {
        return fmt::format(R"(,"cliSessionId":"{0}","model":"{0}","effort":"{0}","permissionMode":"{0}",)"
                           R"("bridgeSessionIds":["{0}","b"])",
                           name);
    };
    write("local_1.json", "local_" + uuid, 3, names(longest));
    write("local_2.json", longest, 2, names(over));
    write("local_3.json", over, 1);
    write("local_4.json", std::string(5'000'000, 's'), 1);

    const SessionRecords records = store.loadSessions();
    ASSERT_EQ(each(records, &ClaudeDesktopSessionRecord::sessionId), (Strings{"local_" + uuid, longest}));
    for (const auto field :
         {&ClaudeDesktopSessionRecord::cliSessionId, &ClaudeDesktopSessionRecord::model,
          &ClaudeDesktopSessionRecord::effort, &ClaudeDesktopSessionRecord::permissionMode}) {
        EXPECT_EQ(records[0].*field, longest);
        EXPECT_EQ(records[1].*field, std::nullopt);
    }
    EXPECT_EQ(records[0].bridgeSessionIds, (Strings{longest, "b"}));
    EXPECT_EQ(records[1].bridgeSessionIds, Strings{"b"});
}

TEST_F(SessionStore, ReadsOnlyTheFilesThatChanged) {
    for (int index = 0; index < 500; ++index)
        test::appendToFile(root / fmt::format("local_{}.json", index),
                           fmt::format(R"({{"sessionId":"s{0}","cwd":"/w","lastActivityAt":{0}}})", index));
    std::this_thread::sleep_for(100ms); // Files that have only just been written are not trusted to stay.
    ASSERT_EQ(listed().size(), 500u);
    ASSERT_EQ(store.fileReadCount(), 500u);
    const auto shared = store.currentSessions();
    EXPECT_EQ(store.currentSessions(), shared) << "Nothing has changed, so the listing is the same";
    std::filesystem::remove(root / "local_8.json");
    EXPECT_EQ(store.currentSessions()->size(), 499u) << "A file gone is a change";

    write("local_7.json", "s7", 1000);
    const Strings after = listed();
    EXPECT_EQ(after.front(), "s7");
    EXPECT_EQ(after.size(), 499u);
    EXPECT_EQ(store.fileReadCount(), 501u);
}

TEST(Transcript, GivesTheLastAnswerAfterTheLastHumanPrompt) {
    const test::ScratchFolder root;
    test::appendToFile(root / "project/run.jsonl", R"(cut off"}
{"type":"user","message":{"content":"Earlier"}}
{"type":"assistant","message":{"content":[{"type":"text","text":"Stale"}]}}
{"type":"user","timestamp":"1970-01-01T00:00:10.500Z","message":{"content":[{"type":"text","text":" Fix it "}]}}
{"type":"assistant","message":{"content":[{"type":"text","text":"Looking"}],"stop_reason":"tool_use"}}
{"type":"user","toolUseResult":null,"message":{"content":"output"}}
{"type":"user","origin":{"kind":"task"},"message":{"content":"reminder"}}
{"type":"assistant","message":{"content":[{"type":"text","text":"\nOne"},{"type":"tool_use"},{"type":"text","text":"Two\n"}]}}
{"type":"assistant","timestamp":"1970-01-01T00:00:20.000Z","message":{"content":[],"stop_reason":"end_turn"}}
{"type":"assistant","message":{"content":"not blocks"}}
)");
    const ClaudeDesktopSessionRecord record{.cliSessionId = "run"};
    const ClaudeAssistantTurnSnapshot fixIt{"One\nTwo", " Fix it ", Date{10.5}, Date{20}};
    EXPECT_EQ(latestAssistantTurn(root.path(), record, false), fixIt);
    EXPECT_EQ(latestAssistantTurn(root.path(), record, true)->completedAt, std::nullopt);
    EXPECT_FALSE(latestAssistantTurn(root.path(), {.cliSessionId = "project/run"}, false));

    // What a stopped turn leaves is no prompt.
    test::appendToFile(root / "project/run.jsonl",
                       R"({"type":"user","message":{"content":"[Request interrupted by user]"}}
{"type":"user","message":{"content":[{"type":"text","text":"[Request interrupted by user for tool use]"}]}}
)");
    EXPECT_EQ(latestAssistantTurn(root.path(), record, false), fixIt);

    test::appendToFile(root / "project/run.jsonl",
                       "{\"type\":\"user\",\"message\":{\"content\":\"Next\"}}\n");
    EXPECT_FALSE(latestAssistantTurn(root.path(), record, false));

    // A tool's output, stored twice, pushes the prompt far back, where it is still looked for.
    const std::string output =
        fmt::format(R"({{"type":"user","toolUseResult":"{0}","message":{{"content":"{0}"}}}})"
                    "\n",
                    std::string(300'000, 'x'));
    const std::string longAnswer = text::join(Strings(5000, "é"), "");
    const std::string answer =
        R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + longAnswer + "\"}]}}\n";
    test::appendToFile(root / "project/run.jsonl", output + answer);
    EXPECT_EQ(latestAssistantTurn(root.path(), record, false),
              (ClaudeAssistantTurnSnapshot{longAnswer.substr(0, 8000), "Next"}));

    // Beyond the cap, the prompt is out of sight.
    std::string moreOutput;
    for (int count = 0; count < 14; ++count)
        moreOutput += output;
    test::appendToFile(root / "project/run.jsonl", moreOutput + answer);
    EXPECT_EQ(latestAssistantTurn(root.path(), record, false),
              ClaudeAssistantTurnSnapshot{longAnswer.substr(0, 8000)});
}

TEST(SlotMapping, FollowsTheSidebarOnlyWhenItAccountsForEverySlot) {
    const struct {
        std::string_view titles, rows, order;
        bool followsSidebar;
        std::set<std::size_t> ambiguous;
    } cases[] = {
        {"abc", "cab", "201", true},         {"abc", "ca", "012", false},
        {"abc", "cxa", "012", false},        {"abc", "caa", "012", false},
        {"aAb", "baa", "201", true, {1, 2}}, {"abcdefgh", "gfedcbxh", "65432170", true},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.rows);
        SessionDescriptors sessions;
        for (const char title : expected.titles)
            sessions.push_back({.id = std::to_string(sessions.size()), .title = {title}});
        Strings rows;
        for (const char row : expected.rows)
            rows.push_back({row});

        const SlotMapping mapping = orderSessionsBySidebar(sessions, rows);
        EXPECT_EQ(text::join(each(mapping.sessions, &ClaudeSessionDescriptor::id), ""), expected.order);
        EXPECT_EQ(mapping.followsSidebar, expected.followsSidebar);
        EXPECT_EQ(mapping.ambiguousSlots, expected.ambiguous);
    }
}

TEST(SlotMapping, NamesAnUntitledSessionAfterItsFolder) {
    EXPECT_EQ(makeSessionDescriptor({.title = " \n", .cwd = "/projects/site/"}, {}).title, "site");
    EXPECT_EQ(makeSessionDescriptor({.cwd = "/"}, {}).title, "Claude task");
}

TEST(Catalogs, ComeFromTheRecordsUntilTheMenusHaveBeenRead) {
    const SessionRecords records{
        {.model = "claude-opus-4-5", .effort = "medium", .permissionMode = "default"},
        {.model = "claude-haiku-4", .effort = "extra-low", .permissionMode = "custom"}};
    EXPECT_EQ(toJson(makeModelCatalog(records, std::nullopt).back()), R"({
        "id": "claude-opus-4-5", "displayName": "Opus 4.5", "description": "Claude Desktop model",
        "isDefault": true, "defaultReasoningEffort": "extra-low", "serviceTiers": [],
        "supportedReasoningEfforts": [{"id": "extra-low", "description": "Extra Low"},
                                      {"id": "medium", "description": "Medium"}]})"_json);
    // Of a stored model's name only the first letter is raised, as of each effort piece.
    EXPECT_EQ(makeModelCatalog({{.model = "claude-opus MAX-4"}}, std::nullopt).front().displayName,
              "Opus max 4");

    const ClaudeDesktopComposerState composer{.modelTitle = "Sonnet 4.5 · Fast",
                                              .effortTitle = "Extra High",
                                              .permissionTitle = "Auto accept edits",
                                              .modelTitles = {"Opus 5 · Most capable", "opus 5", "★"},
                                              .effortTitles = {"Think HARD"},
                                              .permissionTitles = {"Plan mode", "automatic"}};
    const auto models = makeModelCatalog(records, composer);
    EXPECT_EQ(each(models, &CodexModelDescriptor::id), (Strings{"claude-opus-5", "claude-sonnet-4-5"}));
    EXPECT_EQ(each(models, &CodexModelDescriptor::displayName),
              (Strings{"Opus 5 · Most capable", "Sonnet 4.5"}));
    EXPECT_EQ(models.front().defaultReasoningEffort, "high");
    // Only a hyphen starts a word that is raised.
    EXPECT_EQ(toJson(models.front().supportedReasoningEfforts), R"([
        {"id": "extra-low", "description": "Extra Low"}, {"id": "high", "description": "High"},
        {"id": "medium", "description": "Medium"}, {"id": "think hard", "description": "Think hard"}])"_json);
    EXPECT_EQ(each(makePermissionCatalog(records, composer), &CodexPermissionDescriptor::title),
              (Strings{"Accept edits", "Manual", "Plan"}));

    // Codex names its efforts by the same rule.
    for (const auto& [id, name] : {std::pair{"claude-opus-4-5", "Opus 4.5"},
                                   {"claude-", "claude-"},
                                   {"claude-SONNET--4", "Sonnet 4"},
                                   {"gpt-5-claude-x", "Gpt 5.x"}})
        EXPECT_EQ(modelDisplayName(id), name);
    for (const auto& [id, title] : {std::pair{"x-high", "X High"},
                                    {"think hard", "Think hard"},
                                    {"--LOW", "Low"},
                                    {"x_high:1", "X_high:1"}})
        EXPECT_EQ(reasoningEffortTitle(id), title);
}

TEST(Catalogs, TakeTheNewestFewModelsAndEffortsOfTheRecords) {
    // Each model carries every effort: a thousand of each cost a million descriptors at every refresh.
    SessionRecords records;
    for (int index = 0; index < 33; ++index)
        records.push_back({.model = fmt::format("claude-m-{:02}", index),
                           .effort = fmt::format("e{:02}", index),
                           .permissionMode = index == 32 ? "plan" : "default"});
    const auto models = makeModelCatalog(records, std::nullopt);
    ASSERT_EQ(models.size(), 32u);
    EXPECT_EQ(models.back().id, "claude-m-31");
    EXPECT_EQ(models.back().supportedReasoningEfforts.size(), 32u);
    EXPECT_EQ(models.back().supportedReasoningEfforts.back().id, "e31");
    records.pop_back();
    EXPECT_EQ(makeModelCatalog(records, std::nullopt).size(), 32u);
    EXPECT_EQ(each(makePermissionCatalog(records, std::nullopt), &CodexPermissionDescriptor::title),
              Strings{"Manual"});
}

} // namespace
} // namespace velk::claude
