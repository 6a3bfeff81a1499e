#pragma once

#include "base/error.hpp"
#include "domain/notification/task_notification.hpp"

namespace velk {

VELK_ENUM(TaskNotificationCryptoFailure, invalidCredential, invalidEnvelopeVersion, invalidNonce,
          authenticationFailed);

constexpr std::string_view errorDescription(TaskNotificationCryptoFailure failure) {
    return rawValue(failure);
}
using TaskNotificationCryptoError = CodedError<TaskNotificationCryptoFailure>;

/// Keeps notifications from the push relay, with keys that come from the controller's pairing credential.
namespace TaskNotificationCrypto {

EncryptedPushEnvelopeV1 seal(const TaskNotificationRoute& route, const std::string& hostID,
                             ByteView credential);
TaskNotificationRoute open(const EncryptedPushEnvelopeV1& envelope, ByteView credential);
/// What the host shows the push relay for one controller.
Bytes relayAuthorization(const std::string& hostID, const std::string& deviceID, ByteView credential);

} // namespace TaskNotificationCrypto

} // namespace velk
