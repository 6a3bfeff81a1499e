#include "VELK_Zarn_Host/clients/claude/status/status_ledger.hpp"

#include "base/utility.hpp"

#include <set>

namespace velk::claude {
namespace {

using enum ClaudeObservedPhase;
using PhaseTable = std::map<std::string_view, ClaudeObservedPhase>;

/// A hook can report a session before its file exists.
constexpr Duration unknownSessionLifetime = 300s;

const PhaseTable phaseByHookEvent{
    {"UserPromptSubmit", active},     {"PreToolUse", active},        {"PostToolUse", active},
    {"PostToolUseFailure", active},   {"PostToolBatch", active},     {"PermissionDenied", idle},
    {"Elicitation", waitingForInput}, {"ElicitationResult", active}, {"Stop", completedUnread},
    {"StopFailure", failed},
};

const PhaseTable phaseByNotification{
    {"permission_prompt", waitingForApproval},
    {"agent_needs_input", waitingForInput},
    {"elicitation_dialog", waitingForInput},
    {"idle_prompt", completedUnread},
};

ClaudeObservedPhase phaseWhileAsking(std::string_view toolName) {
    return toolName == "AskUserQuestion" ? waitingForInput : waitingForApproval;
}

std::optional<ClaudeObservedPhase> hookPhase(const Json& event, const ClaudeObservedState* current) {
    const auto field = [&](std::string_view key) { return event[key].stringView().value_or(""); };
    const std::string_view name = field("hook_event_name");
    if (name == "PermissionRequest")
        return phaseWhileAsking(field("tool_name"));
    if (name == "SessionStart")
        return current ? std::nullopt : std::optional(idle);
    if (name == "SessionEnd") {
        const bool hasNews = current && (current->phase == completedUnread || current->phase == failed);
        return hasNews ? std::nullopt : std::optional(idle);
    }
    const auto* phase = name == "Notification" ? lookUp(phaseByNotification, field("notification_type"))
                                               : lookUp(phaseByHookEvent, name);
    return phase ? std::optional(*phase) : std::nullopt;
}

enum class Update { ignored, restamped, changed };

Update store(ObservedStates& states, const std::string& id, ClaudeObservedState state) {
    // The journal keeps every key and is written at each change.
    if (!isIdentifier(id))
        return Update::ignored;
    const auto [entry, isNew] = states.try_emplace(id, state);
    if (isNew)
        return Update::changed;
    if (entry->second.updatedAt > state.updatedAt || entry->second == state)
        return Update::ignored;
    return std::exchange(entry->second, state).phase == state.phase ? Update::restamped : Update::changed;
}

} // namespace

StatusLedger::StatusLedger(const Clock& clock, ClaudeStatusJournal journal)
    : clock_(&clock), journal_(std::move(journal)) {
    for (const auto& [requestID, request] : journal_.pendingPermissions)
        requestOrder_[request.localSessionID].push_back(requestID);
}

bool StatusLedger::applyHookEvent(const Json& event) {
    const std::string sessionID = event["session_id"].string().value_or("");
    const auto phase = hookPhase(event, lookUp(journal_.cliStates, sessionID));
    return phase && isIdentifier(sessionID) && setCliPhase(*phase, sessionID);
}

bool StatusLedger::applyMainLogEvent(const MainLogEvent& event) {
    return match(
        event,
        [&](const main_log::PhaseChanged& change) { return setLocalPhase(change.phase, change.sessionID); },
        [&](const main_log::PermissionRequested& request) {
            if (journal_.pendingPermissions.insert_or_assign(request.requestID, request.permission).second) {
                // A session asks one thing at a time: what it asked long ago was answered unseen.
                auto& order = requestOrder_[request.permission.localSessionID];
                order.push_back(request.requestID);
                for (; order.size() > maximumPendingPerSession; order.pop_front())
                    journal_.pendingPermissions.erase(order.front());
            }
            return setLocalPhase(phaseWhileAsking(request.permission.toolName),
                                 request.permission.localSessionID);
        },
        [&](const main_log::PermissionAnswered& answer) {
            const auto request = journal_.pendingPermissions.extract(answer.requestID);
            if (!request)
                return false;
            if (const auto order = requestOrder_.find(request.mapped().localSessionID);
                order != requestOrder_.end()) {
                std::erase(order->second, answer.requestID);
                if (order->second.empty())
                    requestOrder_.erase(order);
            }
            return setLocalPhase(answer.phase, request.mapped().localSessionID);
        });
}

void StatusLedger::markSessionSeen(const std::string& sessionID) {
    if (const auto* state = lookUp(journal_.localStates, sessionID); state && state->phase == completedUnread)
        setLocalPhase(idle, sessionID);
}

// A stamp beyond the present was given before the wall clock stepped back, here or in an earlier run. Every
// report is newer than it, and would otherwise count as stale until the clock caught up. The states are
// looked at only when the clock is found behind the last stamp: at each report, a log naming many sessions
// would cost their square.
Date StatusLedger::now() {
    const Date present = clock_->date();
    if (!latestStamp_ || present < *latestStamp_) {
        for (ObservedStates* states : {&journal_.localStates, &journal_.cliStates}) {
            for (auto& [id, state] : *states)
                state.updatedAt = std::min(state.updatedAt, present);
        }
    }
    latestStamp_ = present;
    return present;
}

bool StatusLedger::setLocalPhase(ClaudeObservedPhase phase, const std::string& sessionID) {
    const ClaudeObservedState state{phase, now()};
    const Update update =
        sessionID.starts_with("local_") ? store(journal_.localStates, sessionID, state) : Update::ignored;
    if (update == Update::ignored)
        return false;
    if (const std::string* cliSessionID = lookUp(localToCli_, sessionID))
        store(journal_.cliStates, *cliSessionID, state);
    return update == Update::changed;
}

bool StatusLedger::setCliPhase(ClaudeObservedPhase phase, const std::string& cliSessionID) {
    const ClaudeObservedState state{phase, now()};
    const Update update = store(journal_.cliStates, cliSessionID, state);
    if (update == Update::ignored)
        return false;
    const std::string* sessionID = lookUp(cliToLocal_, cliSessionID);
    const Update mirrored = sessionID ? store(journal_.localStates, *sessionID, state) : Update::ignored;
    return update == Update::changed || mirrored == Update::changed;
}

void StatusLedger::reconcileSessions(const SessionRecords& records) {
    const Date present = now();
    std::set<std::string> sessionIDs;
    cliToLocal_.clear();
    for (const auto& record : records) {
        sessionIDs.insert(record.sessionId);
        if (!record.cliSessionId)
            continue;
        cliToLocal_[*record.cliSessionId] = record.sessionId;
        if (const auto* state = lookUp(journal_.cliStates, *record.cliSessionId))
            store(journal_.localStates, record.sessionId, *state);
    }
    localToCli_.clear();
    for (const auto& [cliSessionID, sessionID] : cliToLocal_)
        localToCli_.try_emplace(sessionID, cliSessionID);

    const Date cutOff = present - unknownSessionLifetime;
    const auto prune = [&](ObservedStates& states, const auto& known) {
        std::erase_if(states, [&](const auto& entry) {
            return !known.contains(entry.first) && entry.second.updatedAt < cutOff;
        });
    };
    prune(journal_.localStates, sessionIDs);
    prune(journal_.cliStates, cliToLocal_);
    recordedSessions_ = std::move(sessionIDs);
    forgetOldestUnknownSessions();
}

void StatusLedger::forgetOldestUnknownSessions() {
    if (!recordedSessions_)
        return;
    const auto keepNewest = [](ObservedStates& states, const auto& isKnown) {
        std::vector<std::pair<Date, const std::string*>> unknown;
        for (const auto& [id, state] : states) {
            if (!isKnown(id))
                unknown.emplace_back(state.updatedAt, &id);
        }
        if (unknown.size() <= maximumUnknownSessions)
            return;
        const auto cut = unknown.end() - static_cast<std::ptrdiff_t>(maximumUnknownSessions);
        std::ranges::nth_element(unknown, cut, {},
                                 [](const auto& entry) { return entry.first.secondsSince1970; });
        std::vector<std::string> forgotten;
        for (auto entry = unknown.begin(); entry != cut; ++entry)
            forgotten.push_back(*entry->second);
        for (const std::string& id : forgotten)
            states.erase(id);
    };
    keepNewest(journal_.localStates, [&](const std::string& id) { return recordedSessions_->contains(id); });
    keepNewest(journal_.cliStates, [&](const std::string& id) { return cliToLocal_.contains(id); });
    std::erase_if(journal_.pendingPermissions, [&](const auto& request) {
        return !journal_.localStates.contains(request.second.localSessionID);
    });
    std::erase_if(requestOrder_,
                  [&](const auto& order) { return !journal_.localStates.contains(order.first); });
}

SessionPhases StatusLedger::phasesBySessionID(const SessionRecords& records) const {
    SessionPhases phases;
    for (const auto& record : records)
        phases.emplace(record.sessionId, observedPhase(record));
    return phases;
}

ClaudeObservedPhase StatusLedger::observedPhase(const ClaudeDesktopSessionRecord& record) const {
    const auto* newest = lookUp(journal_.localStates, record.sessionId);
    const auto* cli = record.cliSessionId ? lookUp(journal_.cliStates, *record.cliSessionId) : nullptr;
    if (cli && (!newest || cli->updatedAt > newest->updatedAt))
        newest = cli;

    const bool hasError = record.error && !record.error->empty();
    if (hasError && (!newest || record.lastActivity() >= newest->updatedAt))
        return failed;
    return newest ? newest->phase : idle;
}

} // namespace velk::claude
