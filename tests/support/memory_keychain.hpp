#pragma once

#include "platform/keychain.hpp"

#include <map>

namespace velk::test {

struct MemoryKeychain final : ControllerKeychain {
    Task<std::optional<Bytes>> read(std::string account) override {
        ++reads;
        if (isLocked)
            throw ControllerKeychainError("Locked");
        co_return items.contains(account) ? std::optional(items[account]) : std::nullopt;
    }
    Task<> save(std::string account, Bytes secret) override {
        co_await sleepFor(saveTime);
        items[account] = secret;
    }
    Task<> remove(std::string account) override {
        if (removeTime > 0ms)
            co_await sleepFor(removeTime);
        items.erase(account);
    }

    std::map<std::string, Bytes> items;
    bool isLocked = false;
    int reads = 0;
    Duration saveTime = 10ms;
    Duration removeTime = 0ms;
};

} // namespace velk::test
