#include "platform/linux/desktop/linux_workspace.hpp"

#include "base/promise.hpp"
#include "base/text.hpp"
#include "platform/child_process.hpp"
#include "platform/linux/x11/x11_windows.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

namespace velk {
namespace {

constexpr Duration launchTimeout = 20s;
constexpr Duration launchPollInterval = 50ms;
/// The opener may stay for as long as the application that it has started.
constexpr Duration openerPatience = 2s;

ChildProcess::Launch inBackground(Path executable, std::vector<std::string> arguments) {
    constexpr auto discarded = ChildProcess::Stream::discarded;
    return {std::move(executable),
            std::move(arguments),
            currentEnvironment(),
            {},
            discarded,
            discarded,
            discarded};
}

} // namespace

LinuxWorkspace::LinuxWorkspace(EventLoop& loop, ChildProcesses& children, const Path& home)
    : clock_(loop),
      children_(children),
      locator_(loop, home),
      x11_(loop),
      events_(x11_.events().subscribe([this](const xcb_generic_event_t& event) { handle(event); })) {
    x11_.selectEvents(x11_.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    processes_ = processesWithWindows();
}

std::shared_ptr<const std::vector<InstalledApplication>> LinuxWorkspace::installedApplications() {
    locator_.refresh();
    return locator_.applications();
}

std::optional<InstalledApplication> LinuxWorkspace::installedApplication(std::string_view bundleIdentifier) {
    locator_.refresh();
    const InstalledApplication* found = locator_.find(bundleIdentifier);
    return found ? std::optional(*found) : std::nullopt;
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() {
    locator_.refresh();
    std::vector<RunningApplication> applications;
    for (const xcb_window_t window : clientWindows(x11_)) {
        auto application = applicationOf(window);
        if (application &&
            !findBy(applications, &RunningApplication::processIdentifier, application->processIdentifier))
            applications.push_back(std::move(*application));
    }
    return applications;
}

std::optional<RunningApplication> LinuxWorkspace::frontmostApplication() {
    locator_.refresh();
    const auto window = activeWindow(x11_);
    return window ? applicationOf(*window) : std::nullopt;
}

bool LinuxWorkspace::activate(ProcessID process) {
    // From the bottom up, which keeps their order and leaves the focus with the topmost.
    const auto windows = windowsOfProcess(x11_, process);
    for (const xcb_window_t window : windows)
        activateWindow(x11_, window);
    return !windows.empty();
}

bool LinuxWorkspace::terminate(ProcessID process) {
    return process > 0 && processesWithWindows().contains(process) && ::kill(process, SIGTERM) == 0;
}

std::optional<Date> LinuxWorkspace::launchDate(ProcessID process) {
    // Counted from the end of the program's name, which may hold anything. In ticks since boot.
    constexpr std::size_t startTimeField = 20;
    std::string status;
    std::getline(std::ifstream(fmt::format("/proc/{}/stat", process)), status, '\0');
    const auto fields =
        text::split(std::string_view(status).substr(std::min(status.rfind(')'), status.size())), ' ');
    const auto ticks =
        fields.size() > startTimeField ? text::parseDouble(fields[startTimeField]) : std::nullopt;
    if (!ticks)
        return std::nullopt;

    timespec uptime{};
    ::clock_gettime(CLOCK_BOOTTIME, &uptime);
    const Date boot =
        clock_.date() - std::chrono::seconds(uptime.tv_sec) - std::chrono::nanoseconds(uptime.tv_nsec);
    return boot + fromSeconds(*ticks / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

Task<RunningApplication> LinuxWorkspace::launch(InstalledApplication application) {
    const auto& command = application.command;
    const auto executable = command.empty() ? std::nullopt : findExecutable(command.front());
    if (!executable)
        throw Error("Its program is missing");
    ChildProcess child(children_, inBackground(*executable, {command.begin() + 1, command.end()}));
    child.detach();

    for (Duration waited{}; waited < launchTimeout; waited += launchPollInterval) {
        co_await sleepFor(launchPollInterval);
        if (auto running = runningApplication(application.bundleIdentifier))
            co_return std::move(*running);
        // A launcher that hands over to another process ends with 0.
        if (const std::int32_t status = child.terminationStatus().value_or(0); status != 0)
            throw Error(fmt::format("It exited with status {}", status));
    }
    throw Error("It did not open a window");
}

Task<bool> LinuxWorkspace::openURL(std::string url) {
    const auto opener = findExecutable("xdg-open");
    if (!opener || url.starts_with('-'))
        co_return false;
    try {
        ChildProcess child(children_, inBackground(*opener, {url}));
        child.detach();
        co_return co_await withTimeout(openerPatience, child.waitForExit(), Error("The opener still runs")) ==
            0;
    } catch (const FileError&) {
        co_return false;
    } catch (const Error&) {
        co_return true;
    }
}

std::optional<RunningApplication> LinuxWorkspace::applicationOf(xcb_window_t window) {
    const auto process = ownerOf(x11_, window);
    if (!process)
        return std::nullopt;

    const std::string windowClass = text::sanitized(x11_.textProperty(window, "WM_CLASS"));
    const auto names = text::split(windowClass, '\0');
    std::error_code ignored;
    const Path executable = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", *process), ignored);
    if (const auto* installed = locator_.identify({{names.begin(), names.end()}, executable}))
        return RunningApplication{installed->bundleIdentifier, *process, installed->name, installed->location,
                                  installed->version};
    if (names.empty())
        return std::nullopt;
    return RunningApplication{ApplicationLocator::identifierFor(names.front()), *process,
                              std::string(names.back())};
}

std::set<ProcessID> LinuxWorkspace::processesWithWindows() {
    std::set<ProcessID> processes;
    for (const xcb_window_t window : clientWindows(x11_)) {
        if (const auto process = ownerOf(x11_, window))
            processes.insert(*process);
    }
    return processes;
}

void LinuxWorkspace::handle(const xcb_generic_event_t& event) {
    const auto* change = eventAs<xcb_property_notify_event_t>(event, XCB_PROPERTY_NOTIFY);
    if (!change || change->atom != x11_.atom("_NET_CLIENT_LIST"))
        return;
    if (const auto before = std::exchange(processes_, processesWithWindows()); before != processes_)
        changed_.emit();
}

} // namespace velk
