#include "VELK_Zarn_Host/app/single_instance_lock.hpp"

#include "base/text.hpp"

#include <fcntl.h>
#include <sys/file.h>

namespace velk {
namespace {

std::string lockFileName(std::string_view bundleIdentifier) {
    std::string name;
    for (const std::string_view character : text::characters(bundleIdentifier))
        name += character == "." || text::isAlphanumeric(text::scalars(character).front()) ? character : "-";
    return name + ".single-instance.lock";
}

} // namespace

std::optional<HostSingleInstanceLock> HostSingleInstanceLock::acquire(const Path& folder,
                                                                      std::string_view bundleIdentifier) {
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
