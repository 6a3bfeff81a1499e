#include "connectivity/relay/session/frame_buffer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace velk {

FrameBuffer::FrameBuffer(const Path& temporaryFolder, ControllerRemoteChannel channel) {
    if (channel == ControllerRemoteChannel::desktopPreview)
        return;
    folder_ = temporaryFolder;
    std::string name = folder_ / "velk-zarn-remote-XXXXXX";
    file_ = FileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
    if (!file_ || ::unlink(name.c_str()) != 0)
        throw FileError("create a file in", folder_);
}

void FrameBuffer::write(std::size_t offset, ByteView bytes) {
    size_ = std::max(size_, offset + bytes.size());
    if (!file_) {
        memory_.resize(size_);
        std::ranges::copy(bytes, std::span(memory_).subspan(offset).begin());
        return;
    }
    if (::lseek(file_.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
        throw FileError("write a file in", folder_);
    writeAll(file_, asText(bytes), folder_);
}

void FrameBuffer::truncate(std::size_t size) {
    size_ = std::min(size_, size);
    if (!file_)
        memory_.resize(size_);
    else if (::ftruncate(file_.get(), static_cast<off_t>(size_)) != 0)
        throw FileError("write a file in", folder_);
}

Bytes FrameBuffer::read(std::size_t offset, std::size_t count) const {
    offset = std::min(offset, size_);
    count = std::min(count, size_ - offset);
    if (!file_)
        return toBytes(asText(memory_).substr(offset, count));
    Bytes bytes(count);
    if (::pread(file_.get(), bytes.data(), count, static_cast<off_t>(offset)) != std::ssize(bytes))
        throw FileError("read a file in", folder_);
    return bytes;
}

} // namespace velk
