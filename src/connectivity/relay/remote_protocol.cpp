#include "connectivity/relay/remote_protocol.hpp"

#include "base/crypto.hpp"
#include "connectivity/hkdf.hpp"
#include "connectivity/key_derivation_labels.hpp"
#include "wire/limits.hpp"
#include "wire/media_packet.hpp"

namespace velk {
namespace {

Bytes deriveForDevice(std::string_view label, std::string_view hostID, std::string_view deviceID,
                      ByteView credential) {
    if (credential.size() < ControllerRemoteCrypto::credentialSize)
        throw ControllerRemoteError(ControllerRemoteFailure::invalidCredential);
    return hkdf(credential, asBytes(hostID), encodeLengthPrefixedParts({asBytes(label), asBytes(deviceID)}));
}

} // namespace

std::size_t ControllerRemoteProtocol::maximumFrameSize(ControllerRemoteChannel channel) {
    return channel == ControllerRemoteChannel::control ? ControllerWireLimits::maximumFrameBytes
                                                       : DesktopPreviewMediaLimits::maximumPacketBytes;
}

std::int64_t ControllerRemoteProtocol::chunkCount(std::size_t frameSize) {
    return static_cast<std::int64_t>(std::max<std::size_t>(1, (frameSize + chunkSize - 1) / chunkSize));
}

std::string_view errorDescription(ControllerRemoteFailure failure) {
    static constexpr std::array sentences{
        "Remote credential is invalid",
        "Remote protocol requires an update",
        "Remote handshake is invalid",
        "Remote handshake expired",
        "Remote authentication failed",
        "Remote frame was replayed or reordered",
        "Remote frame could not be decrypted",
        "Remote frame is too large",
        "Remote transfer failed integrity verification",
        "Remote transfer limit reached",
        "The Host is not connected to Remote Faroam",
        "Remote access was revoked",
        "Remote connection is unavailable",
    };
    static_assert(sentences.size() == allCases<ControllerRemoteFailure>().size());
    return sentences.at(static_cast<std::size_t>(failure));
}

Bytes encodeLengthPrefixedParts(const std::vector<ByteView>& parts) {
    Bytes encoded;
    for (const ByteView part : parts) {
        appendBigEndian(encoded, static_cast<std::uint32_t>(part.size()));
        append(encoded, part);
    }
    return encoded;
}

std::string base64URLEncoded(ByteView bytes) {
    std::string text = encodeBase64(bytes);
    std::ranges::replace(text, '+', '-');
    std::ranges::replace(text, '/', '_');
    std::erase(text, '=');
    return text;
}

Bytes ControllerRemoteCrypto::makeCredential() {
    return randomBytes(credentialSize);
}

Bytes ControllerRemoteCrypto::deviceRoot(std::string_view hostID, std::string_view deviceID,
                                         ByteView credential, ControllerRemoteChannel channel) {
    return deriveForDevice(channel == ControllerRemoteChannel::control
                               ? KeyDerivationLabel::controlDeviceRoot
                               : KeyDerivationLabel::desktopPreviewDeviceRoot,
                           hostID, deviceID, credential);
}

Bytes ControllerRemoteCrypto::relayAuthorization(std::string_view hostID, std::string_view deviceID,
                                                 ByteView credential) {
    return deriveForDevice(KeyDerivationLabel::relayAuthorization, hostID, deviceID, credential);
}

} // namespace velk
