#pragma once

#include "connectivity/relay/session/session_identity.hpp"

namespace velk {

/// Seals and opens the packets of one session. A packet that was moved to another session, reflected,
/// replayed or reordered does not open. Throws `ControllerRemoteError`.
///
///     type (1) | sequence (8) | nonce prefix (4) | sequence (8) | ciphertext | tag (16)
class RemotePacketCipher {
public:
    RemotePacketCipher(RemoteSessionIdentity identity, RemoteSessionKeys keys);

    Bytes seal(ByteView plaintext);
    /// Takes the bytes after the type.
    Bytes open(ByteView packet);

private:
    struct Lane {
        ControllerRemoteRole sender;
        RemoteSessionKeys::Direction secrets;
        std::uint64_t sequence = 0;

        Bytes nonce() const;
    };

    Bytes packetAAD(const Lane& lane) const;

    RemoteSessionIdentity identity_;
    Lane outgoing_;
    Lane incoming_;
};

} // namespace velk
