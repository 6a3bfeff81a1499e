#include "VELK_Zarn_Host/clients/codex/actions/navigator.hpp"

#include "VELK_Zarn_Host/clients/codex/action_error.hpp"
#include "base/identifier.hpp"

#include <fmt/core.h>

namespace velk {

using Failure = CodexActionFailure;

Task<std::string> CodexNavigator::activateVisibleSlot(std::int64_t slotIndex) {
    if (slotIndex < 0 || std::cmp_greater_equal(slotIndex, CodexAcrylicSlotResolver::slotCount))
        throw CodexActionError(Failure::threadUnavailable);
    selection_.endDraft();
    const auto task = taskOnKey(slotIndex);
    if (task)
        select(*task);
    co_await context_.channels.keyboardShortcuts.activateSlot(slotIndex);
    co_return task ? opened(task->id, task->title) : fmt::format("Opened Codex slot {}", slotIndex + 1);
}

Task<std::string> CodexNavigator::activateAgentSlot(codex_action::ActivateAgentSlot slot) {
    const auto task = taskOnKey(slot.slotIndex);
    // The refresh that follows every navigation brings the controller up to date.
    if (slot.mappingRevision != context_.state->mappingRevision || !task || task->id != slot.threadID)
        throw CodexActionError(Failure::staleAgentMapping);
    select(*task);
    if (!co_await openByShortcut(slot.slotIndex))
        co_await context_.channels.threadOpener.openThread(task->id);
    co_return opened(task->id, task->title);
}

Task<std::string> CodexNavigator::activateThread(std::string threadID) {
    const auto task = context_.state.slot(threadID);
    if (task) {
        select(*task);
        co_await context_.channels.threadOpener.openThread(threadID);
        co_return opened(threadID, task->title);
    }
    // Stored only once it has opened: the opener refuses an id that leads to no task.
    if (!isIdentifier(threadID))
        throw CodexActionError(Failure::threadUnavailable);
    selection_.endDraft();
    co_await context_.channels.threadOpener.openThread(threadID);
    selection_.store(threadID);
    co_return opened(threadID, "Codex task");
}

Task<std::string> CodexNavigator::openNewTask() {
    selection_.beginDraft();
    try {
        co_await context_.channels.threadOpener.openNewTask();
    } catch (const Error&) {
        selection_.endDraft();
        throw;
    }
    co_return "New task ready";
}

std::optional<CodexThreadDescriptor> CodexNavigator::taskOnKey(std::int64_t slotIndex) const {
    const auto& slots = context_.state->agentSlots;
    if (slotIndex < 0 || slotIndex >= std::ssize(slots))
        return std::nullopt;
    return slots[static_cast<std::size_t>(slotIndex)];
}

void CodexNavigator::select(const CodexThreadDescriptor& task) {
    phases_.acknowledgeTask(task);
    selection_.select(task.id);
}

Task<bool> CodexNavigator::openByShortcut(std::int64_t slotIndex) {
    const CodexAcrylicSlotResolver::Order order = catalog_.order();
    const auto key = static_cast<std::size_t>(slotIndex);
    // The keys after these hold recent tasks. The sidebar rows in their positions are other tasks.
    if (key >= order.rowCount)
        co_return false;
    try {
        co_await context_.channels.keyboardShortcuts.activateSlot(slotIndex);
        co_return true;
    } catch (const CodexKeyboardShortcutError&) {
        // The link might lead to a namesake of the task that the user sees in that row.
        if (order.ambiguousSlots.contains(key))
            throw CodexActionError(Failure::keyboardShortcutUnavailable);
        co_return false;
    }
}

/// Opening a task shows its approval request, which counts as reviewing it.
std::string CodexNavigator::opened(const std::string& threadID, const std::string& title) {
    selection_.reviewedApprovalThreadID = threadID;
    return "Opened " + title;
}

} // namespace velk
