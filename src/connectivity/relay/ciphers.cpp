#include "connectivity/relay/ciphers.hpp"

#include "base/error.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace velk {
namespace {

constexpr std::size_t aesKeySize = 32;
constexpr std::size_t scalarSize = 32;
constexpr std::size_t publicKeySize = 1 + 2 * scalarSize;
constexpr std::uint8_t uncompressedPoint = 4;

template <typename T, auto Free>
using Owned = std::unique_ptr<T, decltype([](T* object) { Free(object); })>;
using KeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using CipherContext = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

void require(bool succeeded, const char* sentence = "The cryptography library failed") {
    if (succeeded)
        return;
    // The queue belongs to the thread, and TLS would take what is left in it for a failure of its own.
    ERR_clear_error();
    throw Error(sentence);
}

int sizeOf(ByteView bytes) {
    return static_cast<int>(bytes.size());
}

/// A cipher that has taken in everything but the tag.
CipherContext runGCM(bool encrypts, ByteView key, ByteView nonce, ByteView associatedData, ByteView input,
                     std::uint8_t* output) {
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    require(
        context && key.size() == aesKeySize && nonce.size() == AESGCM::nonceSize &&
        EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(), encrypts) ==
            1 &&
        (associatedData.empty() || EVP_CipherUpdate(context.get(), nullptr, &written, associatedData.data(),
                                                    sizeOf(associatedData)) == 1) &&
        (input.empty() ||
         EVP_CipherUpdate(context.get(), output, &written, input.data(), sizeOf(input)) == 1));
    return context;
}

bool finishGCM(const CipherContext& context) {
    std::uint8_t nothing = 0;
    int written = 0;
    return EVP_CipherFinal_ex(context.get(), &nothing, &written) == 1;
}

} // namespace

Bytes AESGCM::seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData) {
    Bytes sealed(plaintext.size() + tagSize);
    const auto context = runGCM(true, key, nonce, associatedData, plaintext, sealed.data());
    require(finishGCM(context) && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize,
                                                      &sealed[plaintext.size()]) == 1);
    return sealed;
}

std::optional<Bytes> AESGCM::open(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData) {
    if (sealed.size() < tagSize)
        return std::nullopt;
    Bytes plaintext(sealed.size() - tagSize);
    const auto context =
        runGCM(false, key, nonce, associatedData, sealed.first(plaintext.size()), plaintext.data());
    auto* tag = const_cast<std::uint8_t*>(sealed.last(tagSize).data());
    require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag) == 1);
    if (!finishGCM(context))
        return std::nullopt;
    return plaintext;
}

AgreementKey::AgreementKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free), publicKey_(publicKeySize) {
    require(key && EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, publicKey_.data(),
                                                   publicKey_.size(), nullptr) == 1);
}

AgreementKey AgreementKey::generate() {
    return AgreementKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

AgreementKey AgreementKey::fromPrivateKey(ByteView scalar) {
    require(scalar.size() == scalarSize);
    // An ECPrivateKey of RFC 5915 that names the curve and leaves the public key to be computed.
    const Bytes encoded =
        decodeHex("30310201010420" + encodeHex(scalar) + "a00a06082a8648ce3d030107").value();
    const std::uint8_t* position = encoded.data();
    return AgreementKey(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &position, sizeOf(encoded)));
}

Bytes AgreementKey::sharedSecret(ByteView peerPublicKey) const {
    const Owned<EVP_PKEY, EVP_PKEY_free> peer(EVP_PKEY_new());
    const KeyContext context(EVP_PKEY_CTX_new(key_.get(), nullptr));
    require(peer && context && EVP_PKEY_copy_parameters(peer.get(), key_.get()) == 1 &&
            EVP_PKEY_derive_init(context.get()) == 1);
    require(peerPublicKey.size() == publicKeySize && peerPublicKey[0] == uncompressedPoint &&
                EVP_PKEY_set1_encoded_public_key(peer.get(), peerPublicKey.data(), peerPublicKey.size()) ==
                    1 &&
                EVP_PKEY_derive_set_peer(context.get(), peer.get()) == 1,
            "The peer's public key is not valid");

    Bytes secret(scalarSize);
    std::size_t length = secret.size();
    require(EVP_PKEY_derive(context.get(), secret.data(), &length) == 1);
    return secret;
}

} // namespace velk
