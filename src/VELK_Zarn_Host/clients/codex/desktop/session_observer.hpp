#pragma once

#include "VELK_Zarn_Host/clients/codex/desktop/session_log.hpp"
#include "base/task.hpp"
#include "platform/file_watcher.hpp"

#include <map>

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
    /// Follows exactly these threads. Every call looks again for the logs that are still missing.
    void observe(const std::vector<std::string>& threadIDs);
    void stopAll();

    /// Absent when the thread has no log or no turn. Throws `FileError`.
    Task<std::optional<CodexAssistantTurnSnapshot>> latestAssistantTurn(std::string threadID) const;

private:
    class FollowedLog;

    Task<> locateMissingLogs();

    EventLoop& loop_;
    FileWatcher& watcher_;
    Path sessionsURL_;
    Callback callback_;
    /// Null until the thread's log is found.
    std::map<std::string, std::unique_ptr<FollowedLog>> logs_;
    bool needsLocating_ = false;
    TaskHandle locating_;
    TaskScope scope_;
};

} // namespace velk
