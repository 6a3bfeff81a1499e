#include "VELK_Zarn_Host/clients/codex/codex_application.hpp"

#include "platform/paths.hpp"

namespace velk {
namespace {

constexpr int quitChecks = 40;
constexpr Duration quitCheckInterval = 100ms;

bool isRunning(Workspace& workspace, ProcessID process) {
    const auto applications = workspace.runningApplications();
    return findBy(applications, &RunningApplication::processIdentifier, process) != nullptr;
}

} // namespace

Path codexConfigurationFolderURL(const Path& home) {
    return environmentVariable("CODEX_HOME").value_or(home / ".codex");
}

Task<> relaunchCodexApplication(Workspace& workspace) {
    co_await workspace.installedApplicationsRead();
    const auto installed = workspace.installedApplication(codexBundleIdentifier);
    if (!installed)
        co_return;
    if (const auto running = currentCodexApplication(workspace)) {
        workspace.terminate(running->processIdentifier);
        for (int check = 0; check < quitChecks && isRunning(workspace, running->processIdentifier); ++check)
            co_await sleepFor(quitCheckInterval);
    }
    try {
        co_await workspace.launch(*installed);
    } catch (const Error&) {
        // The settings window shows that the application is not running.
    }
}

} // namespace velk
