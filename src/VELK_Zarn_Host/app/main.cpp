#include "VELK_Zarn_Host/app/command_line.hpp"
#include "VELK_Zarn_Host/app/graphical_front.hpp"
#include "VELK_Zarn_Host/app/process_signals.hpp"
#include "VELK_Zarn_Host/app/terminal_front.hpp"
#include "platform/child_process.hpp"
#include "platform/linux/host_instance.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "platform/qt/qt_event_loop.hpp"

#include <QApplication>
#include <fmt/core.h>
#include <sys/resource.h>

#include <csignal>

namespace velk {
namespace {

/// Unlike `quit`, it does not ask the windows: one could refuse, or take it for a dismissal of the setup.
void quit() {
    QCoreApplication::exit(EXIT_SUCCESS);
}

/// The window and tray need an X server: Qt ends the process when it cannot reach the display it is given.
bool hasDisplay() {
    return X11Connection::isDisplayReachable();
}

/// Each relayed frame waits in a file of its own, so a few slow controllers hold hundreds of descriptors:
/// the usual soft limit of 1,024 would soon refuse connections. Gives the one it started with, which the
/// programs it starts keep.
std::optional<std::uint64_t> raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return std::nullopt;
    const rlim_t started = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return started;
}

int runHost(AppInfo info, bool isHeadless, char* programName) {
    HostInstance instance = HostInstance::ofUser(std::move(info));
    // Before anything is read or written, and held until the last write has ended.
    const bool lock = instance.lock();

    int argumentCount = 1;
    const std::unique_ptr<QCoreApplication> qt =
        isHeadless || !lock ? std::make_unique<QCoreApplication>(argumentCount, &programName)
                            : std::make_unique<QApplication>(argumentCount, &programName);
    if (!lock) {
        fmt::print(stderr, "{} is already running\n", instance.info().name());
        if (!GraphicalFront::reopenRunningInstance(instance))
            fmt::print(stderr, "It could not be asked to show its window: it runs without one, or cannot be "
                               "reached\n");
        return EXIT_SUCCESS;
    }

    // Only now that no other host runs on this product folder.
    ChildProcesses children(
        {.descriptorLimit = raiseDescriptorLimit(), .record = instance.childGroupsRecord()});
    QtEventLoop loop;
    HostApplication application(loop, instance, children);
    ProcessSignals signals(loop);
    signals.handle(SIGINT, quit);
    signals.handle(SIGTERM, quit);
    signals.handle(SIGUSR1, [&] { application.server().generatePairingCode(); });

    std::optional<TerminalFront> terminal;
    std::optional<GraphicalFront> graphical;
    if (isHeadless)
        terminal.emplace(application.server());
    else
        graphical.emplace(application, quit);
    application.start();
    return QCoreApplication::exec();
}

int run(std::span<char*> arguments) {
    const CommandLine commandLine = CommandLine::parse(arguments.subspan(1));
    const AppInfo info = commandLine.infoFile ? AppInfo::withOverridesFrom(*commandLine.infoFile) : AppInfo();
    if (commandLine.wantsHelp)
        fmt::print("{}", CommandLine::usage);
    else if (commandLine.wantsVersion)
        fmt::print("{} {} ({})\n", info.name(), info.version(), info.build());
    else
        return runHost(info, commandLine.isHeadless || !hasDisplay(), arguments.front());
    return EXIT_SUCCESS;
}

} // namespace
} // namespace velk

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Until the host can make a code, asking for one must not end it.
    std::signal(SIGUSR1, SIG_IGN);
    try {
        return velk::run({argv, static_cast<std::size_t>(argc)});
    } catch (const std::exception& error) {
        fmt::print(stderr, "velk-zarn-host: {}\n", error.what());
        return EXIT_FAILURE;
    }
}
