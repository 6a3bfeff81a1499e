#include "VELK_Zarn_Host/clients/claude/status/status_event_observer.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/status/hook_installer.hpp"
#include "base/private_folder.hpp"

namespace velk::claude {
namespace {

constexpr std::uint64_t hookInstallationSite = 138;

} // namespace

ClaudeStatusEventObserver::ClaudeStatusEventObserver(HostContext context, FileWatcher& fileWatcher)
    : paths_(context.paths),
      fileWatcher_(fileWatcher),
      log_(context.observability, ObservabilityDomain::claude, "claude.status"),
      tracker_(context.loop, {.count = 1024, .bytes = 0}, context.loop, context.paths, log_),
      tasks_(context.loop) {
    tracker_.post(&StatusTracker::loadJournal);
}

void ClaudeStatusEventObserver::start() {
    if (std::exchange(isStarted_, true))
        return;
    tracker_.post(&StatusTracker::catchUp);
    tasks_.spawn([this]() -> Task<> {
        try {
            co_await tracker_.run([paths = paths_](StatusTracker&) { installHooks(paths); });
        } catch (const Error&) {
            log_.error(hookInstallationSite);
        }
        watchSources();
    });
}

void ClaudeStatusEventObserver::stop() {
    isStarted_ = false;
    tasks_.cancelAll();
    inboxWatch_.cancel();
    mainLogWatch_.cancel();
}

Task<std::shared_ptr<const SessionPhases>>
ClaudeStatusEventObserver::phasesBySessionID(std::shared_ptr<const SessionRecords> records) {
    watchSources();
    return tracker_.run([records = std::move(records), isStarted = isStarted_](StatusTracker& tracker) {
        return tracker.phasesOf(records, isStarted);
    });
}

void ClaudeStatusEventObserver::markSessionSeen(std::string sessionID) {
    tracker_.post(
        [sessionID = std::move(sessionID)](StatusTracker& tracker) { tracker.markSessionSeen(sessionID); });
}

void ClaudeStatusEventObserver::watchSources() {
    if (isStarted_ && !inboxWatch_)
        inboxWatch_ = fileWatcher_.watch(hookEventFolder(paths_), [this] { sourceDidChange(); });
    if (isStarted_ && !mainLogWatch_)
        mainLogWatch_ = fileWatcher_.watch(mainLogFile(paths_), [this] { sourceDidChange(); });
}

void ClaudeStatusEventObserver::sourceDidChange() {
    hasUnreadChange_ = true;
    if (!following_.isRunning())
        following_ = tasks_.spawn(followSources());
}

Task<> ClaudeStatusEventObserver::followSources() {
    while (std::exchange(hasUnreadChange_, false)) {
        try {
            co_await offMain([folder = hookEventFolder(paths_)] { createPrivateFolder(folder); });
        } catch (const FileError&) {
            // The hook script tries again with its next event.
        }
        // A watch stays with its file, and the log may have been rotated. Watching anew before reading leaves
        // no gap.
        inboxWatch_.cancel();
        mainLogWatch_.cancel();
        watchSources();
        if (co_await tracker_.run(&StatusTracker::poll))
            changed_.emit();
    }
}

} // namespace velk::claude
