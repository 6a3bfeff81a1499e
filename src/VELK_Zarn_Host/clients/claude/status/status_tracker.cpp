#include "VELK_Zarn_Host/clients/claude/status/status_tracker.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/status/hook_installer.hpp"
#include "automation/event_files.hpp"

namespace velk::claude {
namespace {

constexpr std::uint64_t oversizedHookEventSite = 140;
/// Well within the time after which a session that no record names is forgotten.
constexpr Duration reconciliationInterval = 10s;
/// What a tool's events carry besides the keys that tell a phase: only checked, never built.
constexpr std::string_view toolInput[] = {"tool_input"};

/// A hook killed while it copied its event leaves the temporary, which may hold a prompt. None takes as long.
constexpr auto abandonedTemporaryAge = std::chrono::hours(1);

Json readEvent(const Path& file, const ObservabilityLog& log) {
    try {
        return Json::parse(readFile(file, StatusTracker::maximumHookEventSize), toolInput);
    } catch (const FileError& error) {
        if (error.code() == std::errc::file_too_large)
            log.warning(oversizedHookEventSite);
        return {};
    } catch (const Error&) {
        return {};
    }
}

} // namespace

std::error_code StatusTracker::removeFile(const Path& file) {
    std::error_code failure;
    std::filesystem::remove(file, failure);
    return failure;
}

void StatusTracker::loadJournal() {
    saved_ = claude::loadJournal(journalFile(), mainLogFile(paths_), clock_.date());
    ledger_ = StatusLedger(clock_, saved_);
    ++journalRevision_;
}

void StatusTracker::catchUp() {
    if (!ledger_.journal().mainLogCursor) {
        if (const auto end = endOfMainLog(mainLogFile(paths_)))
            ledger_.setMainLogCursor(*end);
    }
    followMainLog();
    drainHookInbox();
}

bool StatusTracker::poll() {
    const bool changedByHooks = drainHookInbox();
    return followMainLog() || changedByHooks;
}

void StatusTracker::reconcileSessions(const SessionRecords& records) {
    ledger_.reconcileSessions(records);
    saveChanges();
}

std::shared_ptr<const SessionPhases>
StatusTracker::phasesOf(const std::shared_ptr<const SessionRecords>& records, bool polls) {
    const auto isCurrent = [&] {
        return phases_ && records == phasedRecords_ && journalRevision_ == phasedRevision_;
    };
    // Sessions that the records no longer name still age out of the journal.
    if (!isCurrent() || clock_.now() - reconciledAt_ >= reconciliationInterval) {
        reconcileSessions(*records);
        reconciledAt_ = clock_.now();
    }
    if (polls)
        poll();
    if (!isCurrent()) {
        phases_ = std::make_shared<const SessionPhases>(ledger_.phasesBySessionID(*records));
        phasedRecords_ = records;
        phasedRevision_ = journalRevision_;
    }
    return phases_;
}

void StatusTracker::markSessionSeen(const std::string& sessionID) {
    ledger_.markSessionSeen(sessionID);
    saveChanges();
}

bool StatusTracker::drainHookInbox() {
    const std::vector<Path> files = eventFilesOldestFirst(hookEventFolder(paths_));
    const AppliedEventFiles earlier = ledger_.journal().appliedEventFiles;
    AppliedEventFiles applied;
    bool changed = false;
    for (const Path& file : files) {
        std::error_code ignored;
        const std::int64_t writtenAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::filesystem::last_write_time(file, ignored).time_since_epoch())
                                           .count();
        std::string name = file.filename();
        if (const auto* known = lookUp(earlier, name); !known || *known != writtenAt)
            changed |= ledger_.applyHookEvent(readEvent(file, log_));
        applied.insert_or_assign(std::move(name), writtenAt);
    }
    ledger_.setAppliedEventFiles(applied);

    // In this order a crash, or a file that refuses to go, repeats no event and loses none.
    saveChanges();
    if (!files.empty()) {
        const bool isSaved = ledger_.journal() == saved_;
        for (const Path& file : files) {
            if (!remover_(file))
                applied.erase(file.filename());
        }
        // The names of files that have gone can wait for the next write: they only cost a look at the next
        // start.
        if (isSaved)
            saved_.appliedEventFiles = applied;
        ledger_.setAppliedEventFiles(std::move(applied));
    }
    removeAbandonedTemporaries(hookEventFolder(paths_), ".event.", abandonedTemporaryAge);
    return changed;
}

bool StatusTracker::followMainLog() {
    bool changed = false;
    const auto cursor =
        readMainLog(mainLogFile(paths_), ledger_.journal().mainLogCursor, mainLogTail_,
                    [&](const MainLogEvent& event) { changed |= ledger_.applyMainLogEvent(event); });
    if (cursor)
        ledger_.setMainLogCursor(*cursor);
    saveChanges();
    return changed;
}

void StatusTracker::saveChanges() {
    ledger_.forgetOldestUnknownSessions();
    if (ledger_.journal() == saved_)
        return;
    // A journal that cannot be written counts as changed at every look, which only costs a reading.
    ++journalRevision_;
    if (saveJournal(journalFile(), ledger_.journal()))
        saved_ = ledger_.journal();
}

} // namespace velk::claude
