#include "automation/pipe_io.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace velk {
namespace {

constexpr std::size_t chunkSize = 64 << 10;

bool shouldTryLater() {
    return errno == EAGAIN || errno == EINTR;
}

} // namespace

std::optional<std::string> readAvailable(const FileDescriptor& source, std::size_t limit, const Path& path) {
    // As large as what has arrived, up to the limit: a caller may take one read for a whole reply.
    int waiting = 0;
    if (limit > chunkSize && ::ioctl(source.get(), FIONREAD, &waiting) != 0)
        waiting = 0;
    std::string buffer(std::min(limit, std::max(chunkSize, static_cast<std::size_t>(std::max(waiting, 0)))),
                       '\0');
    const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
    if (count >= 0) {
        buffer.resize(static_cast<std::size_t>(count));
        return buffer;
    }
    if (shouldTryLater())
        return std::nullopt;
    throw FileError("read from", path);
}

std::size_t bytesWaitingIn(const FileDescriptor& pipe) {
    int count = 0;
    return ::ioctl(pipe.get(), FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

std::size_t writeAvailable(const FileDescriptor& destination, std::string_view bytes, const Path& path) {
    const ssize_t count = ::write(destination.get(), bytes.data(), bytes.size());
    if (count >= 0)
        return static_cast<std::size_t>(count);
    if (shouldTryLater())
        return 0;
    throw FileError("write to", path);
}

} // namespace velk
