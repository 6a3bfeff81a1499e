#include "VELK_Zarn_Host/clients/codex/service/task_phases.hpp"

#include "base/identifier.hpp"

#include <fmt/core.h>

namespace velk {
namespace {

using Observed = CodexObservedPhase::Kind;

constexpr std::string_view recencyKey = "codex.acrylicSlotAcknowledgedRecency";
constexpr std::string_view turnIDsKey = "codex.acrylicSlotAcknowledgedTurnIDs";

template <typename T>
T storedOrEmpty(const UserDefaults& defaults, std::string_view key) {
    return defaults.get<T>(key).value_or(T{});
}

} // namespace

CodexThreadPhase threadPhase(const CodexPhaseEvidence& evidence) {
    using Phase = CodexThreadPhase;
    const auto& [attention, observed, statusType, lastTurnStatus, isUnread] = evidence;
    const std::pair<bool, Phase> rules[]{
        {attention == ChatGPTThreadAttention::waitingForInput, Phase::waitingForInput},
        {attention == ChatGPTThreadAttention::waitingForApproval, Phase::waitingForApproval},
        {observed == Observed::active, Phase::active},
        {observed == Observed::waitingForInput, Phase::waitingForInput},
        {observed == Observed::waitingForApproval, Phase::waitingForApproval},
        {observed == Observed::failed, Phase::failed},
        {observed == Observed::completed && isUnread, Phase::completedUnread},
        {statusType == "systemError" || lastTurnStatus == "failed", Phase::failed},
        {isUnread, Phase::completedUnread},
        {statusType == "idle", Phase::idle}};
    for (const auto& [applies, phase] : rules) {
        if (applies)
            return phase;
    }
    return Phase::notLoaded;
}

CodexTaskPhases::CodexTaskPhases(CodexServiceContext context)
    : context_(context),
      acknowledgedRecencyByThread_(
          storedOrEmpty<std::map<std::string, double>>(context.defaults, recencyKey)),
      acknowledgedTurnIDByThread_(
          storedOrEmpty<std::map<std::string, std::string>>(context.defaults, turnIDsKey)),
      recomputations_(context.loop) {}

void CodexTaskPhases::handleObservedPhase(const std::string& threadID, const CodexObservedPhase& phase,
                                          bool isInitialRead) {
    threads_[threadID].observed = phase.kind;
    noteTurn(threadID, phase.turnID, phase.kind == Observed::completed && !isInitialRead);
    refreshThreadPhase(threadID);
    context_.refresh.scheduleCatalogRefresh();
}

void CodexTaskPhases::handleDesktopAttention(const std::string& threadID, ChatGPTThreadAttention attention) {
    threads_[threadID].attention = attention;
    refreshThreadPhase(threadID);
}

void CodexTaskPhases::forgetAllBut(const CodexThreadIDs& listed) {
    std::erase_if(threads_, [&](const auto& known) { return !listed.contains(known.first); });
}

void CodexTaskPhases::noteTurn(const std::string& threadID, std::optional<std::string> turnID,
                               bool hasCompleted) {
    // A turn id is stored with the acknowledgement of its task.
    turnID = identifierOrAbsent(std::move(turnID));
    Knowledge& known = threads_[threadID];
    if (turnID)
        known.latestTurnID = std::move(turnID);
    known.hasUnseenCompletion |= hasCompleted;
}

CodexThreadDescriptor CodexTaskPhases::assessed(CodexThreadDescriptor task,
                                                const CodexListedThread& listed) const {
    return assessed(std::move(task), listed, desktopUnreadThreadIDs_);
}

CodexThreadDescriptor CodexTaskPhases::assessed(CodexThreadDescriptor task, const CodexListedThread& listed,
                                                const CodexThreadIDs& desktopUnread) const {
    const Knowledge known = threads_.contains(task.id) ? threads_.at(task.id) : Knowledge{};
    task.latestTurnID = known.latestTurnID ? known.latestTurnID : listed.lastTurnID;
    task.phase =
        threadPhase({.attention = known.attention,
                     .observed = known.observed,
                     .statusType = listed.statusType,
                     .lastTurnStatus = listed.lastTurnStatus,
                     .isUnread = known.hasUnseenCompletion || isUnreadOnDesktop(task, desktopUnread)});
    return task;
}

void CodexTaskPhases::acknowledgeTask(const CodexThreadDescriptor& task) {
    Knowledge& known = threads_[task.id];
    known.hasUnseenCompletion = false;
    acknowledgedRecencyByThread_[task.id] = task.updatedAt.secondsSince1970;
    const auto& turnID = task.latestTurnID ? task.latestTurnID : known.latestTurnID;
    if (turnID && task.phase == CodexThreadPhase::completedUnread)
        acknowledgedTurnIDByThread_[task.id] = *turnID;
    context_.log.storeSetting([&] {
        context_.defaults.set(recencyKey, acknowledgedRecencyByThread_);
        context_.defaults.set(turnIDsKey, acknowledgedTurnIDByThread_);
    });
}

void CodexTaskPhases::recordPhaseChanges() {
    for (const CodexThreadDescriptor& task : context_.state->agentSlots) {
        if (std::exchange(threads_[task.id].recordedPhase, task.phase) != task.phase)
            context_.log.stateChanged(fmt::format("phase.{}", rawValue(task.phase)));
    }
}

/// The application's own mark counts only for news that the user has not acknowledged from a controller.
bool CodexTaskPhases::isUnreadOnDesktop(const CodexThreadDescriptor& task,
                                        const CodexThreadIDs& desktopUnread) const {
    if (!desktopUnread.contains(task.id))
        return false;
    if (task.latestTurnID) {
        const std::string* seenTurn = lookUp(acknowledgedTurnIDByThread_, task.id);
        return !seenTurn || *seenTurn != task.latestTurnID;
    }
    const double* seenAt = lookUp(acknowledgedRecencyByThread_, task.id);
    return !seenAt || *seenAt < task.updatedAt.secondsSince1970;
}

void CodexTaskPhases::refreshThreadPhase(const std::string& threadID) {
    if (context_.state.slot(threadID))
        recomputations_.spawn(recomputeSlot(threadID));
}

/// Between two listings, with the desktop's unread marks as they are now rather than at the last listing.
Task<> CodexTaskPhases::recomputeSlot(std::string threadID) {
    CodexThreadIDs desktopUnread;
    try {
        desktopUnread = (co_await context_.channels.desktopReader.read()).unreadThreadIDs;
    } catch (const Error&) {
        this_task::throwIfCancelled();
    }
    const auto shown = context_.state.slot(threadID);
    if (!shown)
        co_return;
    const CodexThreadDescriptor task = assessed(*shown, {.lastTurnID = shown->latestTurnID}, desktopUnread);
    if (task.phase == shown->phase)
        co_return;
    context_.state.update(
        [&](CodexStateSnapshot& state) { std::ranges::replace(state.agentSlots, *shown, task); });
    recordPhaseChanges();
}

} // namespace velk
