#pragma once

#include "base/bytes.hpp"
#include "base/task.hpp"

namespace velk {

class ControllerKeychainError : public Error {
public:
    using Error::Error;
};

/// The user's store of secrets, under the host's one service name. Operations take effect in the order in
/// which they are awaited, and throw `ControllerKeychainError`.
class ControllerKeychain : Pinned {
public:
    virtual ~ControllerKeychain() = default;

    /// Absent only when there is no such item: a store that is locked or out of reach throws.
    virtual Task<std::optional<Bytes>> read(std::string account) = 0;
    /// Adds the item or replaces it.
    virtual Task<> save(std::string account, Bytes secret) = 0;
    /// A missing item is no failure.
    virtual Task<> remove(std::string account) = 0;
};

} // namespace velk
