#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/claude_application.hpp"

namespace velk::claude {

/// Changes which task the window shows. Operations that return a text return the one for the user.
class TaskSwitcher {
public:
    explicit TaskSwitcher(ClaudeApplication& claude) : claude_(claude) {}

    Task<> openNewTask();
    Task<> openSession(std::string sessionID);
    /// Opens whatever task is at this position in the sidebar, and tells whether that is `sessionID`'s. Posts
    /// nothing while that task is on show already, unless a key posted before may still change it.
    Task<bool> activateSidebarSlot(std::size_t index, std::string sessionID);
    Task<std::string> moveToAdjacentTask(bool forward);
    Task<std::string> toggleSidebar();

private:
    Task<std::optional<ClaudeComposerTarget>> visibleTarget();
    /// Gives a link on its way the time of a switch to be followed, so that what the window shows is no task
    /// about to be left. Whether none is on its way: one not seen followed by then is given up, but spoils
    /// what the window shows this once.
    Task<bool> awaitOpenedLink();
    Task<bool> hasSidebarControl(std::string_view title);

    ClaudeApplication& claude_;
    /// Keys that change the task, counted as posted and as seen followed by the window. Claude takes keys a
    /// little late, so while one is unconfirmed what the window shows may change under a newer request.
    std::uint64_t postedKeys_ = 0;
    std::uint64_t confirmedKeys_ = 0;
    /// The task of the last link opened, until the window has been seen showing it. Claude takes links later
    /// still than keys, and not in order with them.
    std::optional<ClaudeComposerTarget> openedLink_;
};

} // namespace velk::claude
