#include "connectivity/relay/task_notification_crypto.hpp"

#include "base/codec.hpp"
#include "base/crypto.hpp"
#include "connectivity/credential.hpp"
#include "connectivity/hkdf.hpp"
#include "connectivity/key_derivation_labels.hpp"
#include "connectivity/relay/ciphers.hpp"

namespace velk {
namespace {

using enum TaskNotificationCryptoFailure;

constexpr std::int64_t envelopeVersion = 1;
constexpr JsonOptions routeCoding{.dates = JsonOptions::Dates::millisecondsSince1970, .escapeSlashes = true};

Bytes derive(ByteView credential, std::string_view label, std::string_view info) {
    if (credential.size() < ControllerCredential::secretBytes)
        throw TaskNotificationCryptoError(invalidCredential);
    return hkdf(credential, asBytes(label), asBytes(info));
}

} // namespace

EncryptedPushEnvelopeV1 TaskNotificationCrypto::seal(const TaskNotificationRoute& route,
                                                     const std::string& hostID, ByteView credential) {
    const Bytes nonce = randomBytes(AESGCM::nonceSize);
    const Bytes sealed = AESGCM::seal(derive(credential, KeyDerivationLabel::notificationKey, hostID), nonce,
                                      asBytes(encodeJson(route, routeCoding)));
    const auto tag = sealed.end() - AESGCM::tagSize;
    return {envelopeVersion, hostID, nonce, Bytes(sealed.begin(), tag), Bytes(tag, sealed.end())};
}

TaskNotificationRoute TaskNotificationCrypto::open(const EncryptedPushEnvelopeV1& envelope,
                                                   ByteView credential) {
    if (envelope.version != envelopeVersion)
        throw TaskNotificationCryptoError(invalidEnvelopeVersion);
    const Bytes key = derive(credential, KeyDerivationLabel::notificationKey, envelope.hostID);
    if (envelope.nonce.size() != AESGCM::nonceSize)
        throw TaskNotificationCryptoError(invalidNonce);

    Bytes sealed = envelope.ciphertext;
    append(sealed, envelope.tag);
    const auto plaintext = AESGCM::open(key, envelope.nonce, sealed);
    if (!plaintext)
        throw TaskNotificationCryptoError(authenticationFailed);
    return decodeJson<TaskNotificationRoute>(asText(*plaintext), routeCoding);
}

Bytes TaskNotificationCrypto::relayAuthorization(const std::string& hostID, const std::string& deviceID,
                                                 ByteView credential) {
    return derive(credential, KeyDerivationLabel::notificationRelayAuthorization, hostID + ":" + deviceID);
}

} // namespace velk
