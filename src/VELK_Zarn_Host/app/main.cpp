#include "VELK_Zarn_Host/app/command_line.hpp"
#include "VELK_Zarn_Host/app/host_application.hpp"
#include "VELK_Zarn_Host/app/process_signals.hpp"
#include "VELK_Zarn_Host/app/single_instance_lock.hpp"
#include "VELK_Zarn_Host/app/terminal_front.hpp"
#include "platform/linux/xdg_paths.hpp"
#include "platform/qt/qt_event_loop.hpp"

#include <QCoreApplication>
#include <fmt/core.h>

#include <csignal>

namespace velk {
namespace {

void handOffToRunningInstance(EventLoop& loop, const AppInfo& info, const Paths& paths) {
    fmt::print(stderr, "{} is already running\n", info.name());
    const LinuxDesktop desktop(loop, paths.home);
    Workspace& workspace = desktop.services().workspace;
    for (const RunningApplication& application : workspace.runningApplications()) {
        if (application.bundleIdentifier == info.identifier() &&
            application.processIdentifier != QCoreApplication::applicationPid()) {
            workspace.activate(application.processIdentifier);
            return;
        }
    }
}

int runHost(const AppInfo& info, char* programName) {
    const Paths paths = xdgPaths(info);
    // Before anything is read or written, and held until the last write has ended.
    const auto lock = HostSingleInstanceLock::acquire(paths.temporary, info.identifier());

    int argumentCount = 1;
    const QCoreApplication qt(argumentCount, &programName);
    QtEventLoop loop;
    if (!lock) {
        handOffToRunningInstance(loop, info, paths);
        return EXIT_SUCCESS;
    }

    HostApplication application(loop, info, paths);
    ProcessSignals signals(loop);
    signals.handle(SIGINT, QCoreApplication::quit);
    signals.handle(SIGTERM, QCoreApplication::quit);
    signals.handle(SIGUSR1, [&] { application.server().generatePairingCode(); });
    const TerminalFront front(application.server());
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
        return runHost(info, arguments.front());
    return EXIT_SUCCESS;
}

} // namespace
} // namespace velk

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return velk::run({argv, static_cast<std::size_t>(argc)});
    } catch (const std::exception& error) {
        fmt::print(stderr, "velk-zarn-host: {}\n", error.what());
        return EXIT_FAILURE;
    }
}
