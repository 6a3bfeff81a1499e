#pragma once

#include "VELK_Zarn_Host/clients/codex/desktop/session_log.hpp"
#include "base/task.hpp"
#include "platform/file_watcher.hpp"

#include <map>
#include <set>

namespace velk {

/// Follows the session logs of chosen threads. A thread that another process runs shows its progress nowhere
/// else.
class CodexSessionLifecycleObserver : Pinned {
public:
    /// `isInitialRead` marks the phase that a log had reached when the observer began to follow it.
    using Callback =
        std::function<void(const std::string& threadID, const CodexObservedPhase& phase, bool isInitialRead)>;

    CodexSessionLifecycleObserver(EventLoop& loop, FileWatcher& watcher, Path sessionsURL);
    ~CodexSessionLifecycleObserver();

    void setCallback(Callback callback) { callback_ = std::move(callback); }
    /// Follows exactly these threads. A missing log is searched for once, and then where new logs appear.
    void observe(const std::vector<std::string>& threadIDs);
    void stopAll();

    /// Absent when the thread has no log or no turn. Throws `FileError`.
    Task<std::optional<CodexAssistantTurnSnapshot>> latestAssistantTurn(std::string threadID) const;

private:
    class FollowedLog;

    Task<> locateMissingLogs();
    void follow(const std::string& threadID, const Path& log);
    /// Whether every folder is watched.
    bool followBranch(const std::vector<Path>& branch);
    void branchChanged();

    EventLoop& loop_;
    FileWatcher& watcher_;
    Path sessionsURL_;
    Callback callback_;
    /// Null until the thread's log is found.
    std::map<std::string, std::unique_ptr<FollowedLog>> logs_;
    /// Missing logs that the whole folder has been searched for since the folders where new logs appear are
    /// watched. Only those folders are looked at again for them, and only when they change.
    std::set<std::string> searched_;
    std::map<Path, Subscription> branchWatches_;
    std::vector<Path> followedBranch_;
    bool needsLocating_ = false;
    bool hasBranchChanged_ = false;
    TaskHandle locating_;
    TaskScope scope_;
};

} // namespace velk
