#include "connectivity/relay/session/handshake.hpp"

#include "base/crypto.hpp"
#include "base/utility.hpp"
#include "connectivity/hkdf.hpp"
#include "connectivity/key_derivation_labels.hpp"

namespace velk {

using enum ControllerRemoteFailure;

RemoteHandshake::Ephemeral RemoteHandshake::Ephemeral::generate() {
    constexpr std::size_t nonceSize = 32;
    return {AgreementKey::generate(), randomBytes(nonceSize)};
}

RemoteHandshake::RemoteHandshake(RemoteSessionIdentity identity, ByteView credential)
    : identity_(std::move(identity)),
      deviceRoot_(ControllerRemoteCrypto::deviceRoot(identity_.hostID, identity_.deviceID, credential,
                                                     identity_.channel)) {}

RemoteHandshakeMessage RemoteHandshake::begin(Ephemeral own, Date now) {
    return makeHello(unanswered_.emplace(std::move(own)), nullptr, now);
}

RemoteHandshake::Answer RemoteHandshake::answer(const RemoteHandshakeMessage& hello, const Ephemeral& own,
                                                Date now) const {
    verify(hello, RemoteHandshakeKind::controllerHello, now);
    const RemoteHandshakeMessage reply = makeHello(own, &hello, now);
    return {reply, deriveSessionKeys(own.key.sharedSecret(hello.publicKey), reply)};
}

RemoteSessionKeys RemoteHandshake::finish(const RemoteHandshakeMessage& answer, Date now) {
    verify(answer, RemoteHandshakeKind::hostHello, now);
    const auto own = std::exchange(unanswered_, std::nullopt);
    if (!own || answer.peerPublicKey != own->key.publicKey() || answer.peerNonce != own->nonce)
        throw ControllerRemoteError(invalidHandshake);
    return deriveSessionKeys(own->key.sharedSecret(answer.publicKey), answer);
}

RemoteHandshakeMessage RemoteHandshake::makeHello(const Ephemeral& own,
                                                  const RemoteHandshakeMessage* answered, Date now) const {
    RemoteHandshakeMessage hello{.kind = RemoteHandshakeKind::controllerHello,
                                 .hostID = identity_.hostID,
                                 .deviceID = identity_.deviceID,
                                 .connectionID = identity_.connectionID,
                                 .publicKey = own.key.publicKey(),
                                 .nonce = own.nonce,
                                 .timestampMilliseconds = std::llround(now.millisecondsSince1970())};
    if (answered) {
        hello.kind = RemoteHandshakeKind::hostHello;
        hello.peerPublicKey = answered->publicKey;
        hello.peerNonce = answered->nonce;
    }
    hello.proof = proofOf(hello);
    return hello;
}

Bytes RemoteHandshake::proofOf(const RemoteHandshakeMessage& message) const {
    Bytes timestamp;
    appendBigEndian(timestamp, static_cast<std::uint64_t>(message.timestampMilliseconds));
    return hmacSHA256(
        deviceRoot_,
        identity_.bind({asBytes(rawValue(message.kind)), asBytes(std::to_string(message.protocolVersion))},
                       {message.publicKey, message.nonce, message.peerPublicKey.value_or(Bytes{}),
                        message.peerNonce.value_or(Bytes{}), timestamp}));
}

void RemoteHandshake::verify(const RemoteHandshakeMessage& message, RemoteHandshakeKind expected,
                             Date now) const {
    const Date sentAt = Date::fromMillisecondsSince1970(static_cast<double>(message.timestampMilliseconds));
    if (message.protocolVersion != ControllerRemoteProtocol::version)
        throw ControllerRemoteError(protocolMismatch);
    if (message.hostID != identity_.hostID || message.deviceID != identity_.deviceID ||
        message.connectionID != identity_.connectionID)
        throw ControllerRemoteError(invalidHandshake);
    if (std::abs(now.secondsSince(sentAt)) > toSeconds(ControllerRemoteProtocol::handshakeMaximumSkew))
        throw ControllerRemoteError(staleHandshake);
    if (!constantTimeEqual(message.proof, proofOf(message)))
        throw ControllerRemoteError(authenticationFailed);
    if (message.kind != expected)
        throw ControllerRemoteError(invalidHandshake);
}

RemoteSessionKeys RemoteHandshake::deriveSessionKeys(ByteView sharedSecret,
                                                     const RemoteHandshakeMessage& hostHello) const {
    constexpr std::size_t noncePrefixSize = 4;
    const Bytes master = hkdf(
        sharedSecret, deviceRoot_,
        identity_.bind({asBytes(KeyDerivationLabel::session)}, {*hostHello.peerPublicKey, hostHello.publicKey,
                                                                *hostHello.peerNonce, hostHello.nonce}));
    const auto direction = [&](std::string_view keyLabel, std::string_view prefixLabel) {
        return RemoteSessionKeys::Direction{hkdf(master, {}, asBytes(keyLabel)),
                                            hkdf(master, {}, asBytes(prefixLabel), noncePrefixSize)};
    };
    return {.fromController =
                direction(KeyDerivationLabel::controllerToHostKey, KeyDerivationLabel::controllerNoncePrefix),
            .fromHost =
                direction(KeyDerivationLabel::hostToControllerKey, KeyDerivationLabel::hostNoncePrefix)};
}

} // namespace velk
