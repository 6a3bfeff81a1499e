#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/control_error.hpp"
#include "VELK_Zarn_Host/clients/claude/bridge/polling.hpp"
#include "VELK_Zarn_Host/clients/claude/window/claude_window.hpp"
#include "VELK_Zarn_Host/core/host_context.hpp"
#include "base/confined.hpp"
#include "platform/desktop_services.hpp"

namespace velk::claude {

/// Claude Desktop as the main thread reaches it: its process, its keys, its links, and its window, which is
/// read on another thread.
class ClaudeApplication : Pinned {
public:
    ClaudeApplication(HostContext context, DesktopServices desktop)
        : loop_(context.loop),
          observability_(context.observability),
          desktop_(desktop),
          window_(context.loop, {.count = 256, .bytes = 0}) {}

    const DesktopServices& desktop() const { return desktop_; }
    std::optional<ProcessID> process() const;
    bool isFrontmost() const;
    /// Throws unless the host may use accessibility and Claude is running.
    void requireControl() const;

    /// Starts Claude if need be.
    Task<> ensureClaudeFrontmost() const;
    /// Neither opens nor posts anything for a task that has been stopped: throws `CancellationError`.
    Task<> openLink(std::string url) const;
    /// To Claude's process only; false without one.
    bool post(const InjectedKeyStroke& stroke) const;
    /// Posts Escape only where a menu is open: with nothing open, Escape declines a pending request. Tells
    /// whether it did.
    Task<bool> closeOpenMenu();

    /// Absent unless Claude is in front and shows a composer.
    Task<std::optional<ClaudeVisibleComposerInspection>> inspectVisibleComposer();
    /// The candidates in the order of the sidebar's rows; absent while that cannot be told.
    Task<std::optional<SidebarOrder>> sidebarTaskTitles(std::vector<std::string> candidates);

    /// Runs `work` off the main thread, so it must capture by value, and records the searches that it causes.
    /// Work of a task stopped before its turn does not run: a press queued behind a frozen Claude would land
    /// once it thaws. A shielded clean-up still runs.
    template <std::invocable<ClaudeWindow&> Work>
    Task<std::invoke_result_t<Work, ClaudeWindow&>> withWindow(Work work) {
        const auto id = process();
        const auto application =
            id ? std::optional(desktop_.accessibility.applicationElement(*id)) : std::nullopt;
        auto [result, reports] = co_await window_.run(
            [id, application, work, stop = this_task::stopToken()](ClaudeWindow& window) {
                if (stop.stop_requested())
                    throw CancellationError();
                window.attach(id, application);
                auto outcome = std::invoke(work, window);
                return std::pair(std::move(outcome), window.takeSearchReports());
            });
        for (ObservabilityEvent& report : reports)
            recordAccessibilitySearch(std::move(report));
        co_return std::move(result);
    }

    /// Like `withWindow`, but the result is an empty one when there is no composer.
    template <std::invocable<WindowContext&> Work>
    auto withContext(Work work) {
        return withWindow([work](ClaudeWindow& window) {
            WindowContext* context = window.currentWindowContext();
            return context ? std::invoke(work, *context) : std::invoke_result_t<Work, WindowContext&>();
        });
    }

    void recordAccessibilitySearch(ObservabilityEvent event) const;

private:
    Task<bool> comesToFront(PollingRhythm rhythm) const;

    EventLoop& loop_;
    ObservabilityCenter& observability_;
    DesktopServices desktop_;
    Confined<ClaudeWindow> window_;
};

} // namespace velk::claude
