#include "connectivity/relay/session/reassembly.hpp"

namespace velk {

using enum ControllerRemoteFailure;
using namespace ControllerRemoteProtocol;

RemoteChunk RemoteChunk::from(RemoteSessionMessage message, ControllerRemoteChannel channel) {
    if (!message.frameID || !message.chunkIndex || !message.chunkCount || !message.digest || !message.bytes ||
        *message.chunkIndex < 0 || *message.chunkIndex >= *message.chunkCount ||
        *message.chunkCount > chunkCount(maximumFrameSize(channel)) || message.bytes->size() > chunkSize)
        throw ControllerRemoteError(frameTooLarge);
    return {*message.frameID, *message.chunkIndex, *message.chunkCount, std::move(*message.digest),
            std::move(*message.bytes)};
}

void RemoteReassemblies::Reassembly::add(const RemoteChunk& chunk) {
    const auto index = static_cast<std::size_t>(chunk.index);
    const bool isLast = index + 1 == received.size();
    // A chunk short of its place leaves zeros after it, until a later copy replaces it; the digest decides.
    Bytes bytes = chunk.bytes;
    if (!isLast)
        bytes.resize(chunkSize);
    // Every resumed transfer sends again the chunks in flight when it broke off, mostly the same bytes.
    if (index < contiguousChunks) {
        if (buffer.read(index * chunkSize, chunkSize) == bytes)
            return;
        hasher.reset();
    }
    buffer.write(index * chunkSize, bytes);
    if (isLast)
        buffer.truncate(index * chunkSize + bytes.size());
    received[index] = true;
    for (; contiguousChunks < received.size() && received[contiguousChunks]; ++contiguousChunks)
        if (hasher)
            hasher->update(buffer.read(contiguousChunks * chunkSize, chunkSize));
}

RemoteAcceptance RemoteReassemblies::accept(const RemoteChunk& chunk, Instant now) {
    const auto count = static_cast<std::size_t>(chunk.count);
    auto found = partial_.find(chunk.frameID);
    if (found == partial_.end()) {
        // A frame of one chunk is done at once, so what broken sessions left behind cannot keep it out.
        if (count > 1 && partial_.size() >= maximumActiveReassemblies)
            throw ControllerRemoteError(tooManyTransfers);
        // Only once its first chunk is written, so that a chunk that cannot be leaves nothing behind.
        Reassembly begun{.digest = chunk.digest,
                         .createdAt = now,
                         .buffer = FrameBuffer(temporaryFolder_, channel_),
                         .received = std::vector<bool>(count)};
        begun.add(chunk);
        found = partial_.emplace(chunk.frameID, std::move(begun)).first;
    } else {
        if (found->second.received.size() != count || found->second.digest != chunk.digest)
            throw ControllerRemoteError(invalidHandshake);
        found->second.add(chunk);
    }
    Reassembly& reassembly = found->second;
    const auto highestContiguousIndex = static_cast<std::int64_t>(reassembly.contiguousChunks) - 1;
    if (reassembly.contiguousChunks < count)
        return {highestContiguousIndex};

    Reassembly whole = std::move(partial_.extract(chunk.frameID).mapped());
    if (whole.buffer.size() > maximumFrameSize(channel_))
        throw ControllerRemoteError(digestMismatch);
    Bytes frame = whole.buffer.read(0, whole.buffer.size());
    if ((whole.hasher ? whole.hasher->finish() : sha256(frame)) != whole.digest)
        throw ControllerRemoteError(digestMismatch);
    return {highestContiguousIndex, std::move(frame)};
}

void RemoteReassemblies::dropBegunBefore(Instant cutoff) {
    std::erase_if(partial_, [&](const auto& entry) { return entry.second.createdAt < cutoff; });
}

} // namespace velk
