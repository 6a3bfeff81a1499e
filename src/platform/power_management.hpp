#pragma once

#include "base/task.hpp"

namespace velk {

/// Main thread.
class PowerManagement : Pinned {
public:
    virtual ~PowerManagement() = default;

    /// Keeps the machine from idle sleep while the result is held. The result is empty when the system
    /// refuses.
    virtual Task<Subscription> preventIdleSleep(std::string assertionName) = 0;
    virtual bool sleepDisplays() = 0;
};

} // namespace velk
