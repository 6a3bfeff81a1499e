#pragma once

#include "automation/automation_error.hpp"
#include "platform/power_management.hpp"

namespace velk {

/// Keeps the machine awake for an adapter, for a bounded time.
class KeepAwakeService : Pinned {
public:
    explicit KeepAwakeService(PowerManagement& power) : power_(power) {}

    /// Starts the countdown anew. Throws `AutomationError`.
    Task<> enable(std::int64_t seconds);
    void disable();

private:
    PowerManagement& power_;
    Subscription assertion_;
    Timer expiry_;
    /// Tells a request that a later one has overtaken it.
    std::uint64_t generation_ = 0;
};

} // namespace velk
