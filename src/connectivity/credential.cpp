#include "connectivity/credential.hpp"

#include "base/crypto.hpp"
#include "connectivity/hkdf.hpp"
#include "connectivity/key_derivation_labels.hpp"

namespace velk::ControllerCredential {

Bytes generateSecret() {
    return randomBytes(secretBytes);
}

Bytes preSharedKey(std::string_view pairingCode, std::string_view serviceType) {
    return hkdf(asBytes(pairingCode), asBytes(serviceType), asBytes(KeyDerivationLabel::pairingKey));
}

} // namespace velk::ControllerCredential
