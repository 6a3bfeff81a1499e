#include "VELK_Zarn_Host/clients/cursor/composer_header_index.hpp"
#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "automation/automation_error.hpp"
#include "support/cursor/cursor_files.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using test::CursorFiles;

/// The failure's code and sentence; errors of the layers below are told only by their kind.
std::string outcomeOf(const std::function<std::string()>& operation) {
    try {
        return operation();
    } catch (const CursorIntegrationError& error) {
        return fmt::format("{}: {}", rawValue(error.code()), error.what());
    } catch (const JsonError&) {
        return "JSON error";
    } catch (const AutomationError&) {
        return "storage error";
    }
}

/// A Cursor installation in a home folder of its own, with task 1.
struct Registry {
    test::ScratchFolder home;
    CursorFiles files{home.path()};
    CursorComposerHeaderIndex index{
        CursorLocations::current({.home = home.path(), .configuration = home / ".config"})};

    explicit Registry(const std::string& statement = {}) {
        files.putTask(1, 1);
        if (!statement.empty())
            files.execute(statement);
    }

    std::string listing(std::size_t limit = 100) const {
        return outcomeOf([&] { return fmt::format("{} listed", index.entries(limit).size()); });
    }
    std::string preview(int task = 1) const {
        return outcomeOf([&] { return index.taskPreview(CursorFiles::id(task), false, {}).title; });
    }
};

TEST(CursorHeaderIndex, FailsAListingByWhatIsWrongWithTheRegistry) {
    std::string wideTable = "DROP TABLE composerHeaders; CREATE TABLE composerHeaders (c0";
    for (int column = 1; column <= 100; ++column)
        wideTable += fmt::format(", c{}", column);
    wideTable += ")";
    const std::string settings = "UPDATE ItemTable SET value = ";
    const std::pair<std::string, const char*> cases[] = {
        {"ALTER TABLE composerHeaders ADD COLUMN tenth",
         "incompatibleVersion: Cursor's task registry schema is not supported"},
        {"ALTER TABLE composerHeaders DROP COLUMN checkpointAt",
         "incompatibleVersion: Cursor's task registry schema is not supported"},
        {"DROP TABLE composerHeaders", "incompatibleVersion: Cursor's task registry schema is not supported"},
        {wideTable, "verificationFailed: Cursor's task schema could not be inspected"},

        {"DELETE FROM ItemTable", "verificationFailed: Cursor's sidebar settings could not be queried"},
        {"DROP TABLE ItemTable", "verificationFailed: Cursor's sidebar settings could not be queried"},
        {settings + "5", "verificationFailed: Cursor's sidebar ordering settings are unavailable"},
        {settings + "'[]'", "verificationFailed: Cursor's sidebar ordering settings are unavailable"},
        {settings + R"('{"sortAgentsBy":"updated"}')",
         "verificationFailed: Cursor's sidebar ordering settings are unavailable"},
        {settings + R"('{"groupBy":"none","sortAgentsBy":1}')",
         "verificationFailed: Cursor's sidebar ordering settings are unavailable"},
        {settings + R"('{"groupBy":"none","sortAgentsBy":"Updated"}')",
         "incompatibleVersion: Cursor task keys require the sidebar to be sorted by Updated"},
        {settings + "'{'", "JSON error"},
        {settings + R"('{"groupBy":"none","sortAgentsBy":"updated","sectionOrderByGroupBy":7}')", "1 listed"},

        {"UPDATE composerHeaders SET composerId = NULL",
         "verificationFailed: Cursor's task registry contains an invalid row"},
        {"UPDATE composerHeaders SET workspaceId = NULL",
         "verificationFailed: Cursor's task registry contains an invalid row"},
        {"UPDATE composerHeaders SET value = NULL",
         "verificationFailed: Cursor's task registry contains an invalid row"},
        {"UPDATE composerHeaders SET composerId = ''",
         "verificationFailed: Cursor's task registry contains an empty ID"},
        {"UPDATE composerHeaders SET workspaceId = ''",
         "verificationFailed: Cursor's task registry contains an empty ID"},
        {"UPDATE composerHeaders SET value = '{'", "JSON error"},
        {"UPDATE composerHeaders SET value = '[]'", "verificationFailed: Cursor's task header is invalid"},
        {"UPDATE composerHeaders SET value = replace(value, '-4000-', '-4001-')",
         "verificationFailed: Cursor's task header is invalid"},
        {"UPDATE composerHeaders SET createdAt = 1.5",
         "verificationFailed: Cursor's task registry contains an invalid date"},
        {"UPDATE composerHeaders SET createdAt = 'soon'",
         "verificationFailed: Cursor's task registry contains an invalid date"},
        {"UPDATE composerHeaders SET recency = NULL",
         "verificationFailed: Cursor's task registry contains an invalid date"},
        {"UPDATE composerHeaders SET recency = -1",
         "verificationFailed: Cursor's task registry contains an invalid date"},

        // A row that is no listed task is passed over before its dates are looked at, but not before its
        // header is.
        {"UPDATE composerHeaders SET createdAt = NULL, value = replace(value, '\"agent\"', '\"chat\"')",
         "0 listed"},
        {"UPDATE composerHeaders SET recency = -1, lastUpdatedAt = 0", "0 listed"},
        {"UPDATE composerHeaders SET createdAt = 1.5, lastUpdatedAt = 0",
         "verificationFailed: Cursor's task registry contains an invalid date"},
        {"UPDATE composerHeaders SET composerId = NULL, isArchived = 1", "0 listed"},
        {"UPDATE composerHeaders SET value = '[]', isSubagent = 1", "0 listed"},
    };
    for (const auto& [statement, expected] : cases)
        EXPECT_EQ(Registry(statement).listing(), expected) << statement;
}

TEST(CursorHeaderIndex, ReadsAtMostFiveHundredRowsThatAreNeitherArchivedNorSubagents) {
    Registry registry;
    CursorFiles& files = registry.files;
    files.execute("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
                  "INSERT INTO composerHeaders SELECT 'c' || i, 'w1', 1000, 2000, 0, 0, i, 0, "
                  "json_object('composerId', 'c' || i) FROM n");
    EXPECT_EQ(registry.listing(), "0 listed") << "The oldest of 501 is left out";
    files.execute("UPDATE composerHeaders SET isSubagent = 1 WHERE composerId = 'c2'");
    EXPECT_EQ(registry.listing(), "1 listed");
    files.execute("UPDATE composerHeaders SET isSubagent = 0, isArchived = 1 WHERE composerId = 'c2'");
    EXPECT_EQ(registry.listing(), "1 listed");
}

TEST(CursorHeaderIndex, CutsTitlesAsEveryAgentsAre) {
    // Six of 9 MiB each made a state that no controller could be sent.
    Registry registry;
    registry.files.putTask(
        2, 2, Json::Object{{"name", "é" + std::string(9 << 20, 'x')}, {"subtitle", std::string(5000, 'y')}});
    const auto entries = registry.index.entries(100);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].title, "é" + std::string(TaskTextLimits::maximumTitleCharacters - 1, 'x'));
    EXPECT_EQ(entries[0].subtitle, std::string(TaskTextLimits::maximumTitleCharacters, 'y'));
    EXPECT_EQ(entries[1].title, "Task 1");

    // One row too large to read at all leaves out only itself.
    registry.files.putTask(3, 3, Json::Object{{"name", std::string(11 << 20, 'x')}});
    EXPECT_EQ(registry.listing(), "2 listed");
}

TEST(CursorHeaderIndex, RefusesALimitBeforeOpeningTheDatabase) {
    const Registry registry;
    std::filesystem::remove(registry.files.database());
    EXPECT_EQ(registry.listing(0), "invalidRequest: Cursor task limit is invalid");
    EXPECT_EQ(registry.listing(501), "invalidRequest: Cursor task limit is invalid");
    EXPECT_EQ(registry.listing(500), "verificationFailed: Cursor's task schema could not be inspected");
}

TEST(CursorHeaderIndex, ReadsTheSelectedTaskAsPlainText) {
    Registry registry;
    CursorFiles& files = registry.files;
    const auto selection = [&] {
        return outcomeOf([&] { return registry.index.selectedComposerID().value_or("none"); });
    };
    EXPECT_EQ(selection(), "none");
    const std::pair<const char*, const char*> cases[] = {
        {"' \n\t'", "none"},
        {"' \"c1\" '", " \"c1\" "},
        {"5", "verificationFailed: Cursor's selected task is invalid"},
        {"NULL", "verificationFailed: Cursor's selected task is invalid"},
    };
    for (const auto& [value, expected] : cases) {
        files.execute(fmt::format("REPLACE INTO ItemTable VALUES ('cursor/glass.selectedAgent', {})", value));
        EXPECT_EQ(selection(), expected) << value;
    }
    files.execute("DROP TABLE ItemTable");
    EXPECT_EQ(selection(), "storage error");
}

TEST(CursorHeaderIndex, FailsAPreviewByWhatIsMissing) {
    constexpr std::string_view answer =
        R"({"role":"assistant","message":{"content":[{"type":"text","text":"Done"}]}})"
        "\n";
    Registry registry;
    EXPECT_EQ(registry.preview(),
              "messagePreviewUnavailable: Cursor's latest assistant message is unavailable");
    registry.files.appendTranscript(
        1, R"({"role":"assistant","message":{"content":[{"type":"text","text":"\n"}]}}
{"role":"assistant","message":{"content":[{"type":"image","text":"Hi"}]}}
{"role":"user","message":{"content":[{"type":"text","text":"Hi"}]}}
)");
    EXPECT_EQ(registry.preview(),
              "messagePreviewUnavailable: Cursor's latest assistant message is unavailable");
    registry.files.appendTranscript(1, answer);
    EXPECT_EQ(registry.preview(), "Task 1");
    EXPECT_EQ(registry.preview(2), "targetNotFound: That Cursor task is no longer available");
    // A tool's long record after the answer: it is looked for further back, within a bound.
    const auto tool = [](std::size_t size) {
        return fmt::format(R"({{"type":"tool_result","output":"{}"}})", std::string(size, 'x')) + "\n";
    };
    registry.files.appendTranscript(1, tool(300'000));
    EXPECT_EQ(registry.preview(), "Task 1");
    registry.files.appendTranscript(1, tool(16 << 20));
    EXPECT_EQ(registry.preview(),
              "messagePreviewUnavailable: Cursor's latest assistant message is unavailable");

    const std::pair<std::string, const char*> cases[] = {
        {"UPDATE composerHeaders SET workspaceId = NULL",
         "targetNotFound: That Cursor task is no longer available"},
        {"UPDATE composerHeaders SET value = NULL",
         "targetNotFound: That Cursor task is no longer available"},
        {"UPDATE composerHeaders SET value = '{'", "JSON error"},
        {"UPDATE composerHeaders SET value = replace(value, '-4000-', '-4001-')",
         "verificationFailed: Cursor's task header is invalid"},
        // The columns are all there, but reading a row fails.
        {"ALTER TABLE composerHeaders RENAME TO stored; CREATE VIEW composerHeaders AS SELECT composerId, "
         "abs(-9223372036854775807 - 1) AS workspaceId, createdAt, lastUpdatedAt, isArchived, isSubagent, "
         "recency, checkpointAt, value FROM stored",
         "verificationFailed: Cursor's task preview could not be queried"},
        {"ALTER TABLE composerHeaders ADD COLUMN tenth",
         "incompatibleVersion: Cursor's task registry schema is not supported"},
    };
    for (const auto& [statement, expected] : cases) {
        Registry broken(statement);
        broken.files.appendTranscript(1, answer);
        EXPECT_EQ(broken.preview(), expected) << statement;
    }
}

} // namespace
} // namespace velk
