#pragma once

#include "base/background.hpp"
#include "platform/keychain.hpp"

namespace velk {

/// Items of the desktop's Secret Service with the attributes "service" and "account". A secret is stored as
/// base64, since not every keyring takes arbitrary bytes.
class SecretServiceKeychain final : public ControllerKeychain {
public:
    SecretServiceKeychain(EventLoop& loop, std::string service);
    /// Gives up on a keyring that is still asking the user for its password.
    ~SecretServiceKeychain() override;

    Task<std::optional<Bytes>> read(std::string account) override;
    Task<> save(std::string account, Bytes secret) override;
    Task<> remove(std::string account) override;

private:
    class Store;

    std::shared_ptr<Store> store_;
    SerialWorker worker_;
};

} // namespace velk
