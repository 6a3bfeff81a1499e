#pragma once

#include "base/bytes.hpp"

namespace velk::ControllerCredential {

inline constexpr std::size_t secretBytes = 32;

Bytes generateSecret();
/// The TLS key of the identity "pair".
Bytes preSharedKey(std::string_view pairingCode, std::string_view serviceType);

} // namespace velk::ControllerCredential
