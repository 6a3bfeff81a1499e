#include "platform/web_socket/loopback_certificate.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace velk::test {
namespace {

template <auto free>
struct Freeing {
    template <typename T>
    void operator()(T* value) const {
        free(value);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Freeing<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freeing<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freeing<X509_EXTENSION_free>>;
using Memory = std::unique_ptr<BIO, Freeing<BIO_free>>;

void require(bool isDone, const char* step) {
    if (!isDone)
        throw std::runtime_error(std::string("Could not make the test certificate: ") + step);
}

template <typename Write>
QByteArray pem(Write write) {
    const Memory memory(BIO_new(BIO_s_mem()));
    require(memory && write(memory.get()) == 1, "PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    return {data, static_cast<qsizetype>(size)};
}

} // namespace

LoopbackCertificate::LoopbackCertificate() {
    const Key pair(EVP_EC_gen("P-256"));
    require(pair != nullptr, "key");
    const Certificate made(X509_new());
    require(made && X509_set_version(made.get(), X509_VERSION_3) == 1 &&
                ASN1_INTEGER_set(X509_get_serialNumber(made.get()), 1) == 1 &&
                X509_gmtime_adj(X509_getm_notBefore(made.get()), -3600) != nullptr &&
                X509_gmtime_adj(X509_getm_notAfter(made.get()), 24 * 3600) != nullptr &&
                X509_set_pubkey(made.get(), pair.get()) == 1,
            "fields");
    X509_NAME* name = X509_get_subject_name(made.get());
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0) == 1 &&
                X509_set_issuer_name(made.get(), name) == 1,
            "name");
    // Host names are checked against the alternative names alone.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, made.get(), made.get(), nullptr, nullptr, 0);
    const Extension alternative(X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"));
    require(alternative && X509_add_ext(made.get(), alternative.get(), -1) == 1 &&
                X509_sign(made.get(), pair.get(), EVP_sha256()) > 0,
            "signature");

    certificate = QSslCertificate(pem([&](BIO* out) { return PEM_write_bio_X509(out, made.get()); }));
    key = QSslKey(pem([&](BIO* out) {
                      return PEM_write_bio_PrivateKey(out, pair.get(), nullptr, nullptr, 0, nullptr, nullptr);
                  }),
                  QSsl::Ec);
    require(!certificate.isNull() && !key.isNull(), "Qt");

    QSslConfiguration trusting = previousDefault_;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

LoopbackCertificate::~LoopbackCertificate() {
    QSslConfiguration::setDefaultConfiguration(previousDefault_);
}

QSslConfiguration LoopbackCertificate::serverConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    return configuration;
}

} // namespace velk::test
