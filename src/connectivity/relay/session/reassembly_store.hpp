#pragma once

#include "base/event_loop.hpp"
#include "connectivity/relay/session/reassembly.hpp"
#include "connectivity/relay/session/session_identity.hpp"

#include <deque>

namespace velk {

/// Collects the control channel's frames, and outlives every session: for a minute, a transfer that was cut
/// off goes on in the peer's next session, and a frame that is sent again is not delivered again, of the
/// newest few thousand.
class RemoteReassemblyStore : Pinned {
public:
    RemoteReassemblyStore(EventLoop& loop, Path temporaryFolder)
        : loop_(loop), temporaryFolder_(std::move(temporaryFolder)) {}

    /// Throws `ControllerRemoteError` or `FileError`.
    RemoteAcceptance accept(const RemoteSessionIdentity& session, const RemoteChunk& chunk);

    const Path& temporaryFolder() const { return temporaryFolder_; }

private:
    struct Completed {
        std::int64_t chunkCount;
        Bytes digest;
    };
    struct Peer {
        RemoteReassemblies partial;
        std::map<UUID, Completed> completed;
        /// Oldest first.
        std::deque<std::pair<Instant, UUID>> completionTimes;
    };
    /// Our role, the host and the controller.
    using PeerKey = std::tuple<ControllerRemoteRole, std::string, std::string>;

    void prune();

    EventLoop& loop_;
    Path temporaryFolder_;
    std::map<PeerKey, Peer> peers_;
    Timer sweep_;
};

} // namespace velk
