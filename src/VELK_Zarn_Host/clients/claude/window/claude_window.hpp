#pragma once

#include "VELK_Zarn_Host/clients/claude/window/sidebar_reader.hpp"
#include "VELK_Zarn_Host/clients/claude/window/window_context.hpp"

namespace velk::claude {

/// What is known of the running application's window, kept for as long as the process and the window stay.
class ClaudeWindow {
public:
    /// Says which application the next calls are about; absent when Claude is not running.
    void attach(std::optional<ProcessID> process, std::optional<Element> application);

    const std::optional<Element>& application() const { return application_; }
    /// Null without a window, or without a composer in it.
    WindowContext* currentWindowContext();

    std::optional<ClaudeVisibleComposerInspection> inspectVisibleComposer();
    std::optional<SidebarOrder> sidebarTaskTitles(const SidebarReader::Request& request);
    void resetSidebarCache() { sidebar_.reset(); }

    /// The events of the searches made since the last call.
    std::vector<ObservabilityEvent> takeSearchReports() { return std::exchange(reports_, {}); }

private:
    std::optional<ProcessID> process_;
    std::optional<Element> application_;
    std::optional<WindowContext> context_;
    SidebarReader sidebar_;
    std::vector<ObservabilityEvent> reports_;
};

} // namespace velk::claude
