#pragma once

#include "VELK_Zarn_Host/clients/claude/status/status_tracker.hpp"
#include "VELK_Zarn_Host/core/host_context.hpp"
#include "base/confined.hpp"
#include "platform/file_watcher.hpp"

namespace velk::claude {

/// Knows what each session is doing, from Claude Code's hooks and Claude Desktop's main log.
class ClaudeStatusEventObserver : Pinned {
public:
    ClaudeStatusEventObserver(HostContext context, FileWatcher& fileWatcher);

    /// Installs the hooks, catches up and watches both sources.
    void start();
    void stop();

    /// Reads both sources too, so a change that no watch reported costs one refresh at most.
    Task<std::shared_ptr<const SessionPhases>>
    phasesBySessionID(std::shared_ptr<const SessionRecords> records);
    void markSessionSeen(std::string sessionID);

    /// Emitted when a watched source has changed a phase.
    const Signal<>& changed() const { return changed_; }

private:
    void watchSources();
    void sourceDidChange();
    Task<> followSources();

    const Paths& paths_;
    FileWatcher& fileWatcher_;
    ObservabilityLog log_;
    Confined<StatusTracker> tracker_;
    Signal<> changed_;
    Subscription inboxWatch_;
    Subscription mainLogWatch_;
    bool isStarted_ = false;
    bool hasUnreadChange_ = false;
    TaskHandle following_;
    TaskScope tasks_;
};

} // namespace velk::claude
