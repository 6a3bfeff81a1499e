#include "automation/pipe_io.hpp"

#include <unistd.h>

#include <array>

namespace velk {
namespace {

constexpr std::size_t chunkSize = 64 << 10;

bool shouldTryLater() {
    return errno == EAGAIN || errno == EINTR;
}

} // namespace

std::optional<std::string> readAvailable(const FileDescriptor& source, std::size_t limit, const Path& path) {
    std::array<char, chunkSize> buffer;
    const ssize_t count = ::read(source.get(), buffer.data(), std::min(limit, buffer.size()));
    if (count >= 0)
        return std::string(buffer.data(), static_cast<std::size_t>(count));
    if (shouldTryLater())
        return std::nullopt;
    throw FileError("read from", path);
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
