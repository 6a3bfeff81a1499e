#pragma once

#include "base/files.hpp"
#include "base/json.hpp"

namespace velk::test {

/// The files that Codex keeps in a home folder, written by hand.
class CodexHome {
public:
    /// With an empty global-state file, and a model provider that needs no sign-in and no network.
    explicit CodexHome(Path home);

    Path folder() const { return home_ / ".codex"; }
    Path socket() const { return folder() / "ipc/ipc.sock"; }
    void writeGlobalState(std::string_view json) const;

    /// The id that the runtime accepts for the task with this number.
    static std::string threadID(int number);
    /// Begins a session log. Without a name, a task's title is its first message.
    void addTask(const std::string& threadID, const std::string& firstMessage) const;
    void appendEvent(const std::string& threadID, std::string_view payload) const;
    void appendLine(const std::string& threadID, std::string_view type, const Json& payload) const;
    Path logOf(const std::string& threadID) const;

    /// Puts the pinned runtime into an application bundle, behind a wrapper that keeps it in this home
    /// folder.
    void installRuntime(const Path& bundle) const;
    /// That of the App Server which was started last.
    int runtimeProcess() const;

private:
    Path home_;
};

} // namespace velk::test
