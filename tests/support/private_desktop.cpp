#include "support/private_desktop.hpp"

#include "base/files.hpp"
#include "platform/paths.hpp"

#include <csignal>

namespace velk::test {

Path privateDesktop() {
    const auto folder = environmentVariable("VELK_PRIVATE_DESKTOP");
    if (!folder)
        throw Error("This runs only inside scripts/desktop");
    return *folder;
}

void killDesktopService(const std::string& name) {
    ::kill(-std::stoi(readFile(privateDesktop() / (name + ".pid"))), SIGKILL);
}

void restartDesktopService(const std::string& name, std::vector<std::string> command,
                           std::string_view input) {
    // The service leads a process group of its own; its parent's end ends it, as scripts/desktop does.
    command.insert(command.begin(), {"--pdeathsig", "TERM"});
    // The desktop's home, as scripts/desktop gives it, and not the test's, which ends with the test.
    Environment environment = currentEnvironment();
    const Path home = privateDesktop() / "home";
    environment["HOME"] = home;
    environment["XDG_CONFIG_HOME"] = home / ".config";
    environment["XDG_DATA_HOME"] = home / ".local/share";
    environment["XDG_CACHE_HOME"] = home / ".cache";
    environment["XDG_STATE_HOME"] = home / ".local/state";
    // Detached, so nothing of it is left to these.
    ChildProcesses children;
    ChildProcess service(children, {.executable = "/usr/bin/setpriv",
                                    .arguments = std::move(command),
                                    .environment = std::move(environment),
                                    .output = ChildProcess::Stream::discarded,
                                    .errors = ChildProcess::Stream::discarded});
    service.detach();
    writeAll(service.input, input, name + " input");
    service.input.close();
    writeFileAtomically(privateDesktop() / (name + ".pid"), std::to_string(service.identifier()) + "\n");
}

} // namespace velk::test
