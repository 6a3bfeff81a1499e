#include "connectivity/hkdf.hpp"

#include "base/error.hpp"

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

namespace velk {

Bytes hkdf(ByteView keyMaterial, ByteView salt, ByteView info, std::size_t length) {
    const std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> owner(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY_CTX* const context = owner.get();
    const auto set = [context](auto setter, ByteView bytes) {
        return bytes.empty() || setter(context, bytes.data(), static_cast<int>(bytes.size())) == 1;
    };

    Bytes key(length);
    const bool isDerived = context && EVP_PKEY_derive_init(context) == 1 &&
                           EVP_PKEY_CTX_set_hkdf_md(context, EVP_sha256()) == 1 &&
                           set(EVP_PKEY_CTX_set1_hkdf_key, keyMaterial) &&
                           set(EVP_PKEY_CTX_set1_hkdf_salt, salt) && set(EVP_PKEY_CTX_add1_hkdf_info, info) &&
                           EVP_PKEY_derive(context, key.data(), &length) == 1;
    if (!isDerived)
        throw Error("The key could not be derived");
    return key;
}

} // namespace velk
