#pragma once

#include "base/files.hpp"
#include "base/json.hpp"

#include <memory>

namespace velk::test {

/// The database, transcripts and logs of a Cursor installation below a home folder. Tasks are known by a
/// number.
class CursorFiles {
public:
    explicit CursorFiles(Path home);

    static std::string id(int task);
    Path database() const { return home_ / ".config/Cursor/User/globalStorage/state.vscdb"; }
    Path transcript(int task) const;

    /// Adds or replaces an agent task called "Task <number>". `header` adds to its header or overrides it.
    void putTask(int task, int recency, Json::Object header = {});
    void putItem(const std::string& key, const std::string& value);
    void select(int task) { putItem("cursor/glass.selectedAgent", id(task)); }
    void execute(const std::string& statements);
    /// Holds the database locked, as Cursor does while it writes, until the result is destroyed.
    std::shared_ptr<void> lockDatabase() const;

    void appendTranscript(int task, std::string_view lines);
    void appendLog(std::string_view text, std::string_view launch = "20260102T090000");
    static std::string acquireLine(int task, std::string_view wakelock,
                                   std::string_view time = "10:00:00.250");
    static std::string releaseLine(int task, std::string_view wakelock, std::string_view time = "10:03:00");

private:
    Path home_;
};

} // namespace velk::test
