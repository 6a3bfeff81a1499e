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
    if (!isLast && chunk.bytes.size() != chunkSize)
        throw ControllerRemoteError(digestMismatch);
    // A chunk that comes again replaces the one before.
    if (index < contiguousChunks)
        hasher.reset();
    buffer.write(index * chunkSize, chunk.bytes);
    if (isLast)
        buffer.truncate(index * chunkSize + chunk.bytes.size());
    received[index] = true;
    for (; contiguousChunks < received.size() && received[contiguousChunks]; ++contiguousChunks)
        if (hasher)
            hasher->update(buffer.read(contiguousChunks * chunkSize, chunkSize));
}

RemoteAcceptance RemoteReassemblies::accept(const RemoteChunk& chunk, Instant now) {
    const auto count = static_cast<std::size_t>(chunk.count);
    if (!partial_.contains(chunk.frameID)) {
        // A frame of one chunk is done at once, so what broken sessions left behind cannot keep it out.
        if (count > 1 && partial_.size() >= maximumActiveReassemblies)
            throw ControllerRemoteError(tooManyTransfers);
        partial_.emplace(chunk.frameID, Reassembly{.digest = chunk.digest,
                                                   .createdAt = now,
                                                   .buffer = FrameBuffer(temporaryFolder_, channel_),
                                                   .received = std::vector<bool>(count)});
    }
    Reassembly& reassembly = partial_.at(chunk.frameID);
    if (reassembly.received.size() != count || reassembly.digest != chunk.digest)
        throw ControllerRemoteError(invalidHandshake);

    reassembly.add(chunk);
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
