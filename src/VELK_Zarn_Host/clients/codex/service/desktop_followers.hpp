#pragma once

#include "VELK_Zarn_Host/clients/codex/service/service_context.hpp"

namespace velk {

/// Keeps up with the desktop application between listings: with the conversations of the tasks on the keys,
/// and with the order of its sidebar.
class CodexDesktopFollowers : Pinned {
public:
    explicit CodexDesktopFollowers(CodexServiceContext context)
        : context_(context), attention_(context.loop), sidebar_(context.loop) {}

    /// Requests go out one at a time, and only the newest of those that wait.
    void scheduleAttentionFollowing(CodexThreadIDs threadIDs);
    /// Reads the sidebar once if it is enabled. A change of its titles schedules a refresh.
    void updateSidebarOrderFollowing(bool isEnabled);
    const std::optional<std::vector<std::string>>& latestSidebarTaskTitles() const { return titles_; }
    void stop();

private:
    Task<> followPendingThreads();
    Task<> readSidebarOrder();

    CodexServiceContext context_;
    std::optional<CodexThreadIDs> pendingThreadIDs_;
    std::optional<std::vector<std::string>> titles_;
    NewestWinsLane attention_;
    NewestWinsLane sidebar_;
};

} // namespace velk
