#include "connectivity/relay/session/reassembly_store.hpp"

namespace velk {

RemoteAcceptance RemoteReassemblyStore::accept(const RemoteSessionIdentity& session,
                                               const RemoteChunk& chunk) {
    prune();
    if (!sweep_)
        sweep_ = loop_.every(ControllerRemoteProtocol::transferRetention / 4, [this] { prune(); });
    Peer& peer = peers_
                     .try_emplace({session.role, session.hostID, session.deviceID},
                                  Peer{{temporaryFolder_, session.channel}})
                     .first->second;

    if (const Completed* completed = lookUp(peer.completed, chunk.frameID)) {
        if (completed->chunkCount != chunk.count || completed->digest != chunk.digest)
            throw ControllerRemoteError(ControllerRemoteFailure::invalidHandshake);
        return {chunk.count - 1};
    }

    RemoteAcceptance acceptance = peer.partial.accept(chunk, loop_.now());
    if (acceptance.frame) {
        peer.completed.emplace(chunk.frameID, Completed{chunk.count, chunk.digest});
        peer.completionTimes.emplace_back(loop_.now(), chunk.frameID);
        if (peer.completionTimes.size() > ControllerRemoteProtocol::maximumCompletedFramesPerPeer) {
            peer.completed.erase(peer.completionTimes.front().second);
            peer.completionTimes.pop_front();
        }
    }
    return acceptance;
}

void RemoteReassemblyStore::prune() {
    const Instant cutoff = loop_.now() - ControllerRemoteProtocol::transferRetention;
    for (auto& [key, peer] : peers_) {
        peer.partial.dropBegunBefore(cutoff);
        for (auto& times = peer.completionTimes; !times.empty() && times.front().first < cutoff;
             times.pop_front())
            peer.completed.erase(times.front().second);
    }
    std::erase_if(peers_, [](const auto& entry) {
        return entry.second.partial.isEmpty() && entry.second.completed.empty();
    });
    if (peers_.empty())
        sweep_.cancel();
}

} // namespace velk
