#pragma once

#include "VELK_Zarn_Host/clients/claude/sessions/session_record.hpp"
#include "VELK_Zarn_Host/clients/claude/status/main_log.hpp"
#include "base/json.hpp"

#include <deque>
#include <set>

namespace velk::claude {

using SessionPhases = std::map<std::string, ClaudeObservedPhase>;

/// Weighs the reports about each session. Hooks name a session by Claude Code's identifier and the main log
/// by Claude Desktop's; the newest report wins. Operations that return `bool` say whether a phase has
/// changed.
class StatusLedger {
public:
    explicit StatusLedger(const Clock& clock, ClaudeStatusJournal journal = {});

    const ClaudeStatusJournal& journal() const { return journal_; }
    void setMainLogCursor(MainLogCursor cursor) { journal_.mainLogCursor = cursor; }
    void setAppliedEventFiles(AppliedEventFiles files) { journal_.appliedEventFiles = std::move(files); }

    bool applyHookEvent(const Json& event);
    bool applyMainLogEvent(const MainLogEvent& event);
    void markSessionSeen(const std::string& sessionID);

    /// Learns which identifiers belong together, and forgets the sessions that have been gone for a while.
    void reconcileSessions(const SessionRecords& records);
    /// Keeps the newest states of sessions that no record names, once the records are known, and so a journal
    /// that every start can read again, whatever the reports name.
    void forgetOldestUnknownSessions();

    /// Requests of one session that stay unanswered; older ones are forgotten.
    static constexpr std::size_t maximumPendingPerSession = 16;
    /// States of sessions that no record names, in each of the two kinds.
    static constexpr std::size_t maximumUnknownSessions = 1024;
    SessionPhases phasesBySessionID(const SessionRecords& records) const;

private:
    /// The present, after bringing back to it every stamp that lies beyond it.
    Date now();
    bool setLocalPhase(ClaudeObservedPhase phase, const std::string& sessionID);
    bool setCliPhase(ClaudeObservedPhase phase, const std::string& cliSessionID);
    ClaudeObservedPhase observedPhase(const ClaudeDesktopSessionRecord& record) const;

    const Clock* clock_;
    ClaudeStatusJournal journal_;
    std::map<std::string, std::string> cliToLocal_;
    /// Its reverse, where each local session keeps the first of its Claude Code sessions: a main-log line
    /// looks its session up here rather than walking every session.
    std::map<std::string, std::string> localToCli_;
    /// No stamp lies beyond it, so stamps need looking at only when the clock is found before it; unknown
    /// until the journal's have been looked at.
    std::optional<Date> latestStamp_;
    /// Those of the records; absent until they are first known.
    std::optional<std::set<std::string>> recordedSessions_;
    /// Each session's pending requests, oldest first. Those of the journal come in its order.
    std::map<std::string, std::deque<std::string>> requestOrder_;
};

} // namespace velk::claude
