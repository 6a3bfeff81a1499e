#include "VELK_Zarn_Host/clients/claude/status/journal_upgrade.hpp"

#include "VELK_Zarn_Host/clients/claude/status/main_log.hpp"
#include "base/utility.hpp"

#include <map>

namespace velk::claude {
namespace {

using enum ClaudeObservedPhase;

bool isWaiting(const ClaudeObservedState& state) {
    return state.phase == waitingForApproval || state.phase == waitingForInput;
}

/// Which Claude Code session belongs to a local one is not known yet, but the two carry the same stamp. The
/// Claude Code states are found by it, indexed once rather than walked for each session.
class Settler {
public:
    explicit Settler(ClaudeStatusJournal& journal) {
        for (auto& [id, state] : journal.cliStates)
            byStamp_[stamp(state)].push_back(&state);
    }

    void settle(ClaudeObservedState& local, ClaudeObservedState settled) {
        if (const auto found = byStamp_.find(stamp(local)); found != byStamp_.end()) {
            for (ClaudeObservedState* state : found->second) {
                if (*state == local)
                    *state = settled;
            }
        }
        local = settled;
    }

private:
    using Stamp = std::pair<ClaudeObservedPhase, double>;
    static Stamp stamp(const ClaudeObservedState& state) {
        return {state.phase, state.updatedAt.secondsSince1970};
    }

    std::map<Stamp, std::vector<ClaudeObservedState*>> byStamp_;
};

/// Every line, the last one too where the log does not end with a line feed: nothing is to follow it here.
std::optional<MainLogCursor> readWholeLog(const Path& mainLog,
                                          const std::function<void(const MainLogEvent&)>& apply) {
    MainLogTail tail;
    const auto end = readMainLog(mainLog, std::nullopt, tail, apply);
    if (end && !tail.isOverlong) {
        if (const auto event = parseMainLogLine(tail.partial))
            apply(*event);
    }
    return end;
}

} // namespace

bool rebuildPendingPermissions(ClaudeStatusJournal& journal, const Path& mainLog, Date now) {
    PendingPermissions open;
    std::map<std::string, ClaudeObservedPhase> answered;
    const auto end = readWholeLog(mainLog, [&](const MainLogEvent& event) {
        if (const auto* request = std::get_if<main_log::PermissionRequested>(&event)) {
            open[request->requestID] = request->permission;
        } else if (const auto* answer = std::get_if<main_log::PermissionAnswered>(&event)) {
            if (const auto closed = open.extract(answer->requestID))
                answered[closed.mapped().localSessionID] = answer->phase;
        }
    });
    if (!end)
        return false;

    std::erase_if(open, [&](const auto& request) {
        const auto* state = lookUp(journal.localStates, request.second.localSessionID);
        return !state || !isWaiting(*state);
    });
    for (const auto& [requestID, permission] : open)
        answered.erase(permission.localSessionID);
    Settler settler(journal);
    for (const auto& [sessionID, phase] : answered) {
        if (auto* state = lookUp(journal.localStates, sessionID); state && isWaiting(*state))
            settler.settle(*state, {phase, now});
    }
    journal.pendingPermissions = std::move(open);
    return true;
}

void replayMainLogPhases(ClaudeStatusJournal& journal, const Path& mainLog, Date now) {
    std::map<std::string, ClaudeObservedPhase> phases;
    readWholeLog(mainLog, [&](const MainLogEvent& event) {
        if (const auto* change = std::get_if<main_log::PhaseChanged>(&event))
            phases[change->sessionID] = change->phase;
    });
    Settler settler(journal);
    for (const auto& [sessionID, phase] : phases) {
        if (auto* state = lookUp(journal.localStates, sessionID);
            state && state->phase == active && phase != active)
            settler.settle(*state, {phase, now});
    }
}

void clearUnreadMarks(ClaudeStatusJournal& journal, Date now) {
    for (ObservedStates* states : {&journal.localStates, &journal.cliStates}) {
        for (auto& [id, state] : *states) {
            if (state.phase == completedUnread)
                state = {idle, now};
        }
    }
}

} // namespace velk::claude
