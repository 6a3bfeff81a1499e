#pragma once

#include "platform/desktop_services.hpp"

namespace velk {

/// Reads the order of the tasks in the sidebar of the Codex window.
class CodexSidebarAccessibilityReader : Pinned {
public:
    explicit CodexSidebarAccessibilityReader(DesktopServices desktop) : desktop_(desktop) {}

    /// The leading rows. Absent without the permission, the application or a visible sidebar. The sidebar
    /// that gave them is observed from then on.
    Task<std::optional<std::vector<std::string>>> readTaskTitles();
    /// Makes the next read look for the sidebar afresh. A read that is under way keeps nothing of what it
    /// found.
    void stopObserving() {
        ++stops_;
        cachedSidebar_.reset();
        observation_ = {};
    }

    /// Called on the main thread after the observed sidebar changed.
    std::function<void()> onChange;

private:
    struct CachedSidebar {
        AccessibilityElement window;
        AccessibilityElement sidebar;
    };

    void observe(const AccessibilityElement& sidebar);

    DesktopServices desktop_;
    std::optional<CachedSidebar> cachedSidebar_;
    std::optional<AccessibilityElement> observedSidebar_;
    Subscription observation_;
    std::uint64_t stops_ = 0;
};

} // namespace velk
