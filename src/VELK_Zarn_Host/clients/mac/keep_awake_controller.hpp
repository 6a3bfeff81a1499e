#pragma once

#include "base/lanes.hpp"
#include "domain/mac/keep_awake_duration.hpp"
#include "platform/power_management.hpp"

namespace velk {

class MacKeepAwakeController : Pinned {
public:
    MacKeepAwakeController(EventLoop& loop, PowerManagement& power, std::function<void()> onExpiry)
        : loop_(loop),
          power_(power),
          onExpiry_(std::move(onExpiry)),
          lane_(loop, {.count = 256, .bytes = 0}) {}

    MacKeepAwakeDuration activeDuration() const { return activeDuration_; }
    /// Starts the countdown anew. When that throws `MacControlError`, the one before goes on.
    Task<> setDuration(MacKeepAwakeDuration duration);

private:
    void release();

    EventLoop& loop_;
    PowerManagement& power_;
    std::function<void()> onExpiry_;
    MacKeepAwakeDuration activeDuration_ = MacKeepAwakeDuration::off;
    Subscription assertion_;
    Timer expiry_;
    SerialLane lane_;
};

} // namespace velk
