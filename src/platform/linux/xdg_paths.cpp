#include "platform/linux/xdg_paths.hpp"

#include "base/private_folder.hpp"

#include <fmt/core.h>
#include <pwd.h>
#include <unistd.h>

namespace velk {
namespace {

/// A relative path in one of these variables counts as unset.
std::optional<Path> folderFrom(const char* variable) {
    const Path folder = environmentVariable(variable).value_or("");
    return folder.is_absolute() ? std::optional(folder) : std::nullopt;
}

Path homeFolder() {
    if (const auto home = folderFrom("HOME"))
        return *home;
    if (const passwd* account = ::getpwuid(::geteuid()))
        return account->pw_dir;
    throw Error("The home folder is unknown: set HOME");
}

Path temporaryFolder() {
    if (const auto runtime = folderFrom("XDG_RUNTIME_DIR"))
        return *runtime;

    // The name is fixed so that two launches find the same lock, which lets another user create it first.
    return claimPrivateFolder(folderFrom("TMPDIR").value_or("/tmp") /
                              fmt::format("velk-zarn-{}", ::geteuid()));
}

} // namespace

Path xdgDataHome(const Path& home) {
    return folderFrom("XDG_DATA_HOME").value_or(home / ".local/share");
}

Paths xdgPaths() {
    const Path home = homeFolder();
    return {.home = home,
            .temporary = temporaryFolder(),
            .configuration = folderFrom("XDG_CONFIG_HOME").value_or(home / ".config")};
}

} // namespace velk
