#include "VELK_Zarn_Host/clients/codex/service/desktop_followers.hpp"

namespace velk {

void CodexDesktopFollowers::scheduleAttentionFollowing(CodexThreadIDs threadIDs) {
    pendingThreadIDs_ = std::move(threadIDs);
    if (!attention_.isRunning())
        attention_.replace(followPendingThreads());
}

void CodexDesktopFollowers::updateSidebarOrderFollowing(bool isEnabled) {
    if (!isEnabled) {
        sidebar_.cancel();
        titles_.reset();
    } else if (!sidebar_.isRunning()) {
        sidebar_.replace(readSidebarOrder());
    }
}

void CodexDesktopFollowers::stop() {
    attention_.cancel();
    pendingThreadIDs_.reset();
    updateSidebarOrderFollowing(false);
}

Task<> CodexDesktopFollowers::followPendingThreads() {
    while (pendingThreadIDs_ && !this_task::isCancelled()) {
        try {
            co_await context_.channels.desktopAttentionIPC.setFollowedThreads(
                *std::exchange(pendingThreadIDs_, std::nullopt));
        } catch (const ChatGPTIPCError&) {
            // The application is probably not running. Every refresh asks again.
        }
    }
}

Task<> CodexDesktopFollowers::readSidebarOrder() {
    const auto titles = co_await context_.channels.sidebarAccessibilityReader.readTaskTitles();
    this_task::throwIfCancelled();
    if (std::exchange(titles_, titles) != titles)
        context_.refresh.scheduleCatalogRefresh();
}

} // namespace velk
