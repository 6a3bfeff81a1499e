#pragma once

#include "base/bytes.hpp"
#include "base/files.hpp"

namespace velk {

/// Holds a frame while it is in transit: a small one in memory, a large one in a private file that has no
/// name, so that not even a crash leaves plaintext behind. Throws `FileError`.
class FrameBuffer {
public:
    /// Holds up to `capacity` bytes.
    FrameBuffer(const Path& temporaryFolder, std::size_t capacity);

    void write(std::size_t offset, ByteView bytes);
    /// Shorter than `count` at the end.
    Bytes read(std::size_t offset, std::size_t count) const;
    std::size_t size() const { return size_; }

private:
    Path folder_;
    FileDescriptor file_;
    Bytes memory_;
    std::size_t size_ = 0;
};

} // namespace velk
