#pragma once

#include "base/bytes.hpp"
#include "base/files.hpp"
#include "connectivity/relay/remote_protocol.hpp"

namespace velk {

/// Holds a frame while it is in transit: a Desktop View frame in memory, a control frame, which may be large,
/// in a private file that has no name, so that not even a crash leaves plaintext behind. Throws `FileError`.
class FrameBuffer {
public:
    FrameBuffer(const Path& temporaryFolder, ControllerRemoteChannel channel);

    void write(std::size_t offset, ByteView bytes);
    /// Drops whatever lies beyond.
    void truncate(std::size_t size);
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
