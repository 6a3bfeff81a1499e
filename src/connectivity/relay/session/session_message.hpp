#pragma once

#include "base/bytes.hpp"
#include "base/describe.hpp"
#include "base/uuid.hpp"

namespace velk {

VELK_ENUM(RemoteSessionMessageKind, chunk, acknowledgment, ping, pong);

/// The plaintext of a sealed packet: a property list with these keys.
struct RemoteSessionMessage {
    RemoteSessionMessageKind kind{};
    std::optional<UUID> frameID;
    std::optional<std::int64_t> chunkIndex;
    std::optional<std::int64_t> chunkCount;
    /// Every chunk up to this one has arrived; -1 when the first has not.
    std::optional<std::int64_t> highestContiguousIndex;
    std::optional<Bytes> digest;
    std::optional<Bytes> bytes;
    std::optional<UUID> heartbeatID;

    Bytes encode() const;
    /// Throws `Error`.
    static RemoteSessionMessage decode(ByteView propertyList);

    VELK_RECORD(RemoteSessionMessage, kind, frameID, chunkIndex, chunkCount, highestContiguousIndex, digest,
                bytes, heartbeatID);
};

} // namespace velk
