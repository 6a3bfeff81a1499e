#pragma once

#include "base/crypto.hpp"
#include "base/time.hpp"

namespace velk {

namespace ControllerHeartbeatPolicy {

inline constexpr Duration pingInterval = 4s;
inline constexpr Duration timeout = 12s;

constexpr bool isTimedOut(Instant lastReceived, Instant now) {
    return now - lastReceived > timeout;
}

} // namespace ControllerHeartbeatPolicy

/// `Time` is `Instant` or `Date`.
namespace ControllerPairingPolicy {

inline constexpr Duration codeLifetime = 300s;
inline constexpr int maximumFailedAttempts = 5;
inline constexpr std::size_t maximumPairedControllers = 10;

template <typename Time>
constexpr bool canAttempt(bool isOpen, Time expiresAt, std::int64_t failedAttempts, Time now) {
    return isOpen && now < expiresAt && failedAttempts < maximumFailedAttempts;
}

template <typename Time>
bool accepts(std::string_view code, std::string_view enteredCode, Time expiresAt, std::int64_t failedAttempts,
             Time now) {
    return canAttempt(true, expiresAt, failedAttempts, now) &&
           constantTimeEqual(asBytes(code), asBytes(enteredCode));
}

} // namespace ControllerPairingPolicy

} // namespace velk
