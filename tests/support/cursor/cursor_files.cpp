#include "support/cursor/cursor_files.hpp"

#include "base/text.hpp"
#include "support/locations.hpp"

#include <fmt/core.h>
#include <sqlite3.h>

#include <memory>

namespace velk::test {
namespace {

std::string literal(std::string_view text) {
    return "'" + text::replacing(text, "'", "''") + "'";
}

} // namespace

CursorFiles::CursorFiles(Path home) : home_(std::move(home)) {
    std::filesystem::create_directories(database().parent_path());
    execute("CREATE TABLE composerHeaders (composerId TEXT PRIMARY KEY, workspaceId TEXT, createdAt INTEGER, "
            "lastUpdatedAt INTEGER, "
            "isArchived INTEGER, isSubagent INTEGER, recency INTEGER, checkpointAt INTEGER, value TEXT);"
            "CREATE TABLE ItemTable (key TEXT UNIQUE, value BLOB)");
    putItem("cursor/glassSidebarSettings", R"({"groupBy":"none","sortAgentsBy":"updated"})");
}

std::string CursorFiles::id(int task) {
    return fmt::format("00000000-0000-4000-8000-{:012}", task);
}

void CursorFiles::putTask(int task, int recency, Json::Object header) {
    header.insert({{"composerId", id(task)},
                   {"unifiedMode", "agent"},
                   {"name", fmt::format("Task {}", task)},
                   {"workspaceIdentifier", Json::parse(R"({"uri":{"fsPath":"/code/app/"}})")}});
    execute(fmt::format("REPLACE INTO composerHeaders VALUES ('{}', 'w1', 1000, {}, 0, 0, {}, 0, {})",
                        id(task), 1'700'000'000'123 + recency, recency, literal(Json(header).dump())));
}

void CursorFiles::putItem(const std::string& key, const std::string& value) {
    execute(fmt::format("REPLACE INTO ItemTable VALUES ({}, {})", literal(key), literal(value)));
}

void CursorFiles::execute(const std::string& statements) {
    sqlite3* opened = nullptr;
    sqlite3_open(database().c_str(), &opened);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(opened, sqlite3_close);
    sqlite3_busy_timeout(opened, 10'000);
    if (sqlite3_exec(opened, ("PRAGMA synchronous = OFF; " + statements).c_str(), nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        throw Error(sqlite3_errmsg(opened));
}

std::shared_ptr<void> CursorFiles::lockDatabase() const {
    sqlite3* opened = nullptr;
    sqlite3_open(database().c_str(), &opened);
    std::shared_ptr<sqlite3> connection(opened, sqlite3_close);
    if (sqlite3_exec(opened, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Error(sqlite3_errmsg(opened));
    return connection;
}

Path CursorFiles::transcript(int task) const {
    return home_ / ".cursor/projects/code-app/agent-transcripts" / id(task) / (id(task) + ".jsonl");
}

void CursorFiles::appendTranscript(int task, std::string_view lines) {
    appendToFile(transcript(task), lines);
}

void CursorFiles::appendLog(std::string_view text, std::string_view launch) {
    appendToFile(home_ / ".config/Cursor/logs" / launch / "window1/renderer.log", text);
}

std::string CursorFiles::acquireLine(int task, std::string_view wakelock, std::string_view time) {
    return fmt::format("2026-01-02 {} [info] [ComposerWakelockManager] Acquired wakelock id={} "
                       "reason=\"agent-loop\" composerId={}\n",
                       time, wakelock, id(task));
}

std::string CursorFiles::releaseLine(int task, std::string_view wakelock, std::string_view time) {
    return fmt::format("2026-01-02 {} [info] [ComposerWakelockManager] Released wakelock id={} "
                       "reason=\"generation-ended\" composerId={}\r\n",
                       time, wakelock, id(task));
}

} // namespace velk::test
