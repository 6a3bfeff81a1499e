#include "VELK_Zarn_Host/app/single_instance_lock.hpp"

#include "base/private_folder.hpp"
#include "base/text.hpp"
#include "platform/linux/file_user_defaults.hpp"

#include <fcntl.h>
#include <sys/file.h>

namespace velk {
namespace {

/// One "-" for each character that is neither "." nor "-" nor, by its first scalar, a letter or a number.
std::string lockFileName(std::string_view bundleIdentifier) {
    std::string name;
    for (const std::string_view character : text::characters(bundleIdentifier)) {
        const bool isKept =
            character == "." || character == "-" || text::isLetterOrNumber(text::scalars(character).front());
        name += isKept ? character : "-";
    }
    return name + ".single-instance.lock";
}

} // namespace

Path HostSingleInstanceLock::folder(const Paths& paths) {
    return FileUserDefaults::standardFile(paths, AppInfo()).parent_path();
}

std::optional<HostSingleInstanceLock> HostSingleInstanceLock::acquire(const Path& folder,
                                                                      std::string_view bundleIdentifier) {
    if (bundleIdentifier.empty())
        return std::nullopt;
    createPrivateFolder(folder);
    const Path path = folder / lockFileName(bundleIdentifier);
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!file)
        throw FileError("open", path);
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
        return HostSingleInstanceLock(std::move(file));
    if (errno == EWOULDBLOCK)
        return std::nullopt;
    throw FileError("lock", path);
}

} // namespace velk
