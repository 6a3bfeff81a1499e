#include "platform/linux/secrets/secret_service_keychain.hpp"

#include <libsecret/secret.h>

namespace velk {
namespace {

const SecretSchema schema{
    .name = "org.freedesktop.Secret.Generic",
    .flags = SECRET_SCHEMA_DONT_MATCH_NAME,
    .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}}};

struct ServiceError : ControllerKeychainError {
    using ControllerKeychainError::ControllerKeychainError;
};

void throwIfSet(const GError* error) {
    if (error)
        throw ServiceError(std::string("The keyring failed: ") + error->message);
}

/// libsecret keeps its session, which a keyring that has been restarted does not know.
template <std::invocable Work>
auto reconnecting(Work work) {
    return [work = std::move(work)] {
        try {
            return work();
        } catch (const ServiceError&) {
            secret_service_disconnect();
            return work();
        }
    };
}

} // namespace

/// Its operations block.
class SecretServiceKeychain::Store : velk::Pinned {
public:
    explicit Store(std::string service) : service_(std::move(service)) {}
    ~Store() { g_object_unref(cancellable_); }

    void cancel() const { g_cancellable_cancel(cancellable_); }

    std::optional<Bytes> read(const std::string& account) const {
        g_autoptr(GError) error = nullptr;
        g_autofree char* text = secret_password_lookup_sync(
            &schema, cancellable_, &error, "service", service_.c_str(), "account", account.c_str(), nullptr);
        throwIfSet(error);
        if (!text && !exists(account))
            return std::nullopt;
        if (auto secret = text ? decodeBase64(text) : std::nullopt)
            return secret;
        throw ControllerKeychainError("The keyring is locked, or its item is damaged");
    }

    void save(const std::string& account, ByteView secret) const {
        g_autoptr(GError) error = nullptr;
        const std::string label = service_ + " (" + account + ")";
        const bool isStored = secret_password_store_sync(
            &schema, SECRET_COLLECTION_DEFAULT, label.c_str(), encodeBase64(secret).c_str(), cancellable_,
            &error, "service", service_.c_str(), "account", account.c_str(), nullptr);
        throwIfSet(error);
        if (!isStored)
            throw ControllerKeychainError("The keyring did not take the item");
    }

    void remove(const std::string& account) const {
        g_autoptr(GError) error = nullptr;
        secret_password_clear_sync(&schema, cancellable_, &error, "service", service_.c_str(), "account",
                                   account.c_str(), nullptr);
        throwIfSet(error);
    }

private:
    /// Unlike a look-up, a search also finds the items of a keyring that stays locked.
    bool exists(const std::string& account) const {
        g_autoptr(GError) error = nullptr;
        GList* items =
            secret_password_search_sync(&schema, SECRET_SEARCH_NONE, cancellable_, &error, "service",
                                        service_.c_str(), "account", account.c_str(), nullptr);
        const bool isFound = items != nullptr;
        g_list_free_full(items, g_object_unref);
        throwIfSet(error);
        return isFound;
    }

    std::string service_;
    GCancellable* cancellable_ = g_cancellable_new();
};

SecretServiceKeychain::SecretServiceKeychain(EventLoop& loop, std::string service)
    : store_(std::make_shared<Store>(std::move(service))), worker_(loop, {.count = 256, .bytes = 0}) {}

SecretServiceKeychain::~SecretServiceKeychain() {
    store_->cancel();
}

Task<std::optional<Bytes>> SecretServiceKeychain::read(std::string account) {
    return worker_.run(reconnecting([store = store_, account] { return store->read(account); }));
}

Task<> SecretServiceKeychain::save(std::string account, Bytes secret) {
    return worker_.run(reconnecting([store = store_, account, secret] { store->save(account, secret); }));
}

Task<> SecretServiceKeychain::remove(std::string account) {
    return worker_.run(reconnecting([store = store_, account] { store->remove(account); }));
}

} // namespace velk
