#pragma once

#include "base/crypto.hpp"
#include "base/uuid.hpp"
#include "connectivity/relay/remote_protocol.hpp"
#include "connectivity/relay/session/frame_buffer.hpp"
#include "connectivity/relay/session/session_message.hpp"

#include <map>

namespace velk {

/// A chunk message whose fields are all there and within the channel's limits.
struct RemoteChunk {
    UUID frameID;
    std::int64_t index = 0;
    std::int64_t count = 0;
    Bytes digest;
    Bytes bytes;

    /// Throws `frameTooLarge`.
    static RemoteChunk from(RemoteSessionMessage message, ControllerRemoteChannel channel);
};

/// What receiving a chunk has led to.
struct RemoteAcceptance {
    std::int64_t highestContiguousIndex = -1;
    /// Verified, and to be delivered.
    std::optional<Bytes> frame;
};

/// The frames that one peer has begun to send on one channel. Throws `ControllerRemoteError` or `FileError`.
class RemoteReassemblies {
public:
    RemoteReassemblies(Path temporaryFolder, ControllerRemoteChannel channel)
        : temporaryFolder_(std::move(temporaryFolder)), channel_(channel) {}

    RemoteAcceptance accept(const RemoteChunk& chunk, Instant now);
    void dropBegunBefore(Instant cutoff);
    bool isEmpty() const { return partial_.empty(); }

private:
    struct Reassembly {
        Bytes digest;
        Instant createdAt;
        FrameBuffer buffer;
        std::vector<bool> received;
        /// The leading chunks, which have all arrived.
        std::size_t contiguousChunks = 0;
        /// Of the leading chunks, as they arrive: hashing 40 MiB at the end would stall the main thread. A
        /// resumed transfer sends some of them again, mostly as they were; one that comes with other bytes
        /// ends it, and the whole frame is hashed at the end.
        std::optional<SHA256Hasher> hasher = SHA256Hasher();

        void add(const RemoteChunk& chunk);
    };

    Path temporaryFolder_;
    ControllerRemoteChannel channel_;
    std::map<UUID, Reassembly> partial_;
};

} // namespace velk
