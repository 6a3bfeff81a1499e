#include "connectivity/relay/session/packet_cipher.hpp"

#include "connectivity/key_derivation_labels.hpp"
#include "connectivity/relay/ciphers.hpp"

namespace velk {

using enum ControllerRemoteFailure;

RemotePacketCipher::RemotePacketCipher(RemoteSessionIdentity identity, RemoteSessionKeys keys)
    : identity_(std::move(identity)),
      outgoing_{ControllerRemoteRole::host, std::move(keys.fromHost)},
      incoming_{ControllerRemoteRole::controller, std::move(keys.fromController)} {
    if (identity_.role == ControllerRemoteRole::controller)
        std::swap(outgoing_, incoming_);
}

Bytes RemotePacketCipher::Lane::nonce() const {
    Bytes result = secrets.noncePrefix;
    appendBigEndian(result, sequence);
    return result;
}

Bytes RemotePacketCipher::packetAAD(const Lane& lane) const {
    Bytes sequence;
    appendBigEndian(sequence, lane.sequence);
    return identity_.bind({asBytes(KeyDerivationLabel::packetAssociatedData)},
                          {asBytes(rawValue(lane.sender)), sequence});
}

Bytes RemotePacketCipher::seal(ByteView plaintext) {
    const Bytes nonce = outgoing_.nonce();
    Bytes packet{static_cast<std::uint8_t>(RemoteMessageType::sealedPacket)};
    appendBigEndian(packet, outgoing_.sequence);
    append(packet, nonce);
    if (packet.size() + plaintext.size() + AESGCM::tagSize > ControllerRemoteProtocol::maximumMessageSize)
        throw ControllerRemoteError(frameTooLarge);
    append(packet, AESGCM::seal(outgoing_.secrets.key, nonce, plaintext, packetAAD(outgoing_)));
    ++outgoing_.sequence;
    return packet;
}

Bytes RemotePacketCipher::open(ByteView packet) {
    constexpr std::size_t sequenceSize = sizeof(std::uint64_t);
    if (packet.size() <= sequenceSize)
        throw ControllerRemoteError(invalidHandshake);
    const ByteView box = packet.subspan(sequenceSize);
    const Bytes nonce = incoming_.nonce();
    if (readBigEndian<std::uint64_t>(packet) != incoming_.sequence ||
        box.size() < AESGCM::nonceSize + AESGCM::tagSize ||
        !std::ranges::equal(box.first(AESGCM::nonceSize), nonce))
        throw ControllerRemoteError(invalidSequence);

    auto plaintext =
        AESGCM::open(incoming_.secrets.key, nonce, box.subspan(AESGCM::nonceSize), packetAAD(incoming_));
    if (!plaintext)
        throw ControllerRemoteError(decryptionFailed);
    ++incoming_.sequence;
    return std::move(*plaintext);
}

} // namespace velk
