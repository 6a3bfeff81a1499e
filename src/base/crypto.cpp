#include "base/crypto.hpp"

#include "base/error.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace velk {
namespace {

/// A worker that is just ending still tidies its OpenSSL state, which OpenSSL's own exit handler would free
/// under it.
[[maybe_unused]] const int withoutExitHandler = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

constexpr std::size_t digestSize = 32;

void require(bool succeeded) {
    if (!succeeded)
        throw Error("The cryptography library failed");
}

} // namespace

Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    require(RAND_bytes_ex(nullptr, bytes.data(), count, 0) == 1);
    return bytes;
}

bool constantTimeEqual(ByteView left, ByteView right) {
    return left.size() == right.size() && CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

Bytes sha256(ByteView data) {
    SHA256Hasher hasher;
    hasher.update(data);
    return hasher.finish();
}

Bytes hmacSHA256(ByteView key, ByteView data) {
    Bytes code(digestSize);
    // To OpenSSL a null key means "no key", not the empty one.
    const void* keyBytes = key.empty() ? code.data() : key.data();
    require(HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()), data.data(), data.size(), code.data(),
                 nullptr) != nullptr);
    return code;
}

SHA256Hasher::SHA256Hasher() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    require(context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1);
}

void SHA256Hasher::update(ByteView data) {
    require(EVP_DigestUpdate(context_.get(), data.data(), data.size()) == 1);
}

Bytes SHA256Hasher::finish() {
    Bytes digest(digestSize);
    require(EVP_DigestFinal_ex(context_.get(), digest.data(), nullptr) == 1);
    return digest;
}

} // namespace velk
