#pragma once

#include "VELK_Zarn_Host/clients/codex/service/task_catalog.hpp"

namespace velk {

/// Opens tasks. Each action gives the text of its result, and keeps the selection that it made even if it
/// then fails.
class CodexNavigator {
public:
    CodexNavigator(CodexServiceContext context, const CodexTaskCatalog& catalog, CodexSelection& selection,
                   CodexTaskPhases& phases)
        : context_(context), catalog_(catalog), selection_(selection), phases_(phases) {}

    /// Opens that row of the sidebar, whichever task it shows.
    Task<std::string> activateVisibleSlot(std::int64_t slotIndex);
    /// Opens the task that the controller believes to be on that key.
    Task<std::string> activateAgentSlot(codex_action::ActivateAgentSlot slot);
    Task<std::string> activateThread(std::string threadID);
    Task<std::string> openNewTask();

private:
    std::optional<CodexThreadDescriptor> taskOnKey(std::int64_t slotIndex) const;
    void select(const CodexThreadDescriptor& task);
    /// False when the deep link has to do instead.
    Task<bool> openByShortcut(std::int64_t slotIndex);
    std::string opened(const std::string& threadID, const std::string& title);

    CodexServiceContext context_;
    const CodexTaskCatalog& catalog_;
    CodexSelection& selection_;
    CodexTaskPhases& phases_;
};

} // namespace velk
