#pragma once

#include "connectivity/relay/ciphers.hpp"
#include "connectivity/relay/session/session_identity.hpp"

namespace velk {

VELK_ENUM(RemoteHandshakeKind, controllerHello, hostHello);

struct RemoteHandshakeMessage {
    RemoteHandshakeKind kind{};
    std::int64_t protocolVersion = ControllerRemoteProtocol::version;
    std::string hostID;
    std::string deviceID;
    std::string connectionID;
    Bytes publicKey;
    Bytes nonce;
    /// In a `hostHello`, those of the hello that it answers.
    std::optional<Bytes> peerPublicKey;
    std::optional<Bytes> peerNonce;
    std::int64_t timestampMilliseconds = 0;
    Bytes proof;
    VELK_RECORD(RemoteHandshakeMessage, kind, protocolVersion, hostID, deviceID, connectionID, publicKey,
                nonce, peerPublicKey, peerNonce, timestampMilliseconds, proof);
};

/// An ephemeral key exchange in which each end proves that it holds the pairing credential. Throws
/// `ControllerRemoteError`.
class RemoteHandshake {
public:
    /// One end's share of one exchange.
    struct Ephemeral {
        AgreementKey key;
        Bytes nonce;

        static Ephemeral generate();
    };
    struct Answer {
        RemoteHandshakeMessage hello;
        RemoteSessionKeys keys;
    };

    RemoteHandshake(RemoteSessionIdentity identity, ByteView credential);

    /// The controller begins,
    RemoteHandshakeMessage begin(Ephemeral own, Date now);
    /// the host answers,
    Answer answer(const RemoteHandshakeMessage& hello, const Ephemeral& own, Date now) const;
    /// and the controller finishes, once: a second time would use the same keys and nonces again.
    RemoteSessionKeys finish(const RemoteHandshakeMessage& answer, Date now);

private:
    RemoteHandshakeMessage makeHello(const Ephemeral& own, const RemoteHandshakeMessage* answered,
                                     Date now) const;
    Bytes proofOf(const RemoteHandshakeMessage& message) const;
    void verify(const RemoteHandshakeMessage& message, RemoteHandshakeKind expected, Date now) const;
    RemoteSessionKeys deriveSessionKeys(ByteView sharedSecret, const RemoteHandshakeMessage& hostHello) const;

    RemoteSessionIdentity identity_;
    Bytes deviceRoot_;
    std::optional<Ephemeral> unanswered_;
};

} // namespace velk
