#include "base/private_folder.hpp"

#include <sys/stat.h>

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

} // namespace velk
