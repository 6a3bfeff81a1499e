#pragma once

#include "platform/child_process.hpp"
#include "platform/linux/desktop/application_locator.hpp"
#include "platform/linux/x11/x11_connection.hpp"

#include <set>

namespace velk {

/// An application counts as running while the window manager knows one of its windows.
class LinuxWorkspace final : public Workspace {
public:
    LinuxWorkspace(EventLoop& loop, ChildProcesses& children, const Path& home);

    std::shared_ptr<const std::vector<InstalledApplication>> installedApplications() override;
    std::optional<InstalledApplication> installedApplication(std::string_view bundleIdentifier) override;
    Task<> installedApplicationsRead() override { return locator_.read(); }
    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> frontmostApplication() override;
    const Signal<>& runningApplicationsChanged() const override { return changed_; }
    bool activate(ProcessID process) override;
    bool terminate(ProcessID process) override;
    std::optional<Date> launchDate(ProcessID process) override;
    Task<RunningApplication> launch(InstalledApplication application) override;
    Task<bool> openURL(std::string url) override;

private:
    std::optional<RunningApplication> applicationOf(xcb_window_t window);
    std::set<ProcessID> processesWithWindows();
    void handle(const xcb_generic_event_t& event);

    const Clock& clock_;
    ChildProcesses& children_;
    ApplicationLocator locator_;
    X11Connection x11_;
    std::set<ProcessID> processes_;
    Signal<> changed_;
    Subscription events_;
};

} // namespace velk
