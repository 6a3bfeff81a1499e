#pragma once

#include "base/bytes.hpp"

#include <memory>

struct evp_pkey_st;

namespace velk {

namespace AESGCM {

inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;

/// The ciphertext, followed by the tag. The key has 32 bytes.
Bytes seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData = {});
/// Absent unless it is authentic.
std::optional<Bytes> open(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData = {});

} // namespace AESGCM

/// A P-256 key for one key agreement. Public keys are in the uncompressed form of ANSI X9.63.
class AgreementKey {
public:
    static AgreementKey generate();
    /// From a 32-byte scalar.
    static AgreementKey fromPrivateKey(ByteView scalar);

    const Bytes& publicKey() const { return publicKey_; }
    /// Throws `Error` unless the peer's key is a point of the curve.
    Bytes sharedSecret(ByteView peerPublicKey) const;

private:
    explicit AgreementKey(evp_pkey_st* key);

    std::shared_ptr<evp_pkey_st> key_;
    Bytes publicKey_;
};

} // namespace velk
