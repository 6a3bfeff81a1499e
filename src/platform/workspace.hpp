#pragma once

#include "base/files.hpp"
#include "base/task.hpp"
#include "platform/process_id.hpp"

namespace velk {

struct InstalledApplication {
    std::string bundleIdentifier;
    std::string name;
    /// The bundle's folder, or the desktop entry.
    Path location;
    std::optional<std::string> version;
    std::optional<std::string> build;
    /// The program, then its arguments.
    std::vector<std::string> command;
    /// The icon's file or its name in the icon theme; may be empty.
    std::string icon;
    /// False for helpers that the desktop keeps out of its menus.
    bool isListed = true;

    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

struct RunningApplication {
    std::string bundleIdentifier;
    ProcessID processIdentifier = 0;
    std::string name;
    /// Absent for a program that is not installed as an application.
    std::optional<Path> location;
    std::optional<std::string> version;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

/// The user's applications. Main thread.
class Workspace : Pinned {
public:
    virtual ~Workspace() = default;

    /// The same list, and no copy, for as long as nothing has been installed or removed.
    virtual std::shared_ptr<const std::vector<InstalledApplication>> installedApplications() = 0;
    virtual std::optional<InstalledApplication> installedApplication(std::string_view bundleIdentifier) = 0;
    /// Waits until what the system held at the call has been read, for an answer of the two above that is
    /// final: until then they may answer from an earlier reading. Throws `CancellationError`.
    virtual Task<> installedApplicationsRead() { co_return; }

    /// One entry for each process that has an identifier.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    /// Emitted when an application has started or ended.
    virtual const Signal<>& runningApplicationsChanged() const = 0;

    /// Asks for the process's windows to be shown and brought to the front, which happens a moment later.
    virtual bool activate(ProcessID process) = 0;
    /// Asks the process to quit, and does not wait. False when it cannot be asked.
    virtual bool terminate(ProcessID process) = 0;
    /// Absent when the system does not say.
    virtual std::optional<Date> launchDate(ProcessID process) = 0;
    /// Starts the application and waits until it runs. Throws an `Error` that gives the reason.
    virtual Task<RunningApplication> launch(InstalledApplication application) = 0;
    /// Hands a URL to the application that handles it; false when none accepts it.
    virtual Task<bool> openURL(std::string url) = 0;

    /// The first instance.
    std::optional<RunningApplication> runningApplication(std::string_view bundleIdentifier);
    std::optional<std::string> frontmostBundleIdentifier();
};

} // namespace velk
