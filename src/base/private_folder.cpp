#include "base/private_folder.hpp"

#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

void createPrivateFolder(const Path& folder) {
    Path reached;
    for (const Path& name : folder) {
        reached /= name;
        if (::mkdir(reached.c_str(), S_IRWXU) == 0)
            continue;
        const FileError failure("create", reached);
        if (std::error_code ignored; !std::filesystem::is_directory(reached, ignored))
            throw FileError(failure);
    }
}

Path claimPrivateFolder(Path folder) {
    struct stat status{};
    if ((::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) || ::lstat(folder.c_str(), &status) != 0)
        throw FileError("create", folder);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        throw Error(fmt::format("{} is not a private folder of this user", folder.native()));
    return folder;
}

} // namespace velk
