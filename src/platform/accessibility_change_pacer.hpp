#pragma once

#include "base/event_loop.hpp"

namespace velk {

/// Paces the calls of one accessibility observation, so that a busy application cannot flood the main
/// thread: a change is reported `Accessibility::changeReportDelay` after it is first noted, whatever is noted
/// meanwhile, together with all of that, and never sooner than `Accessibility::changeInterval` after the
/// report before. Main thread.
class AccessibilityChangePacer : Pinned {
public:
    AccessibilityChangePacer(EventLoop& loop, std::function<void()> due)
        : loop_(loop), due_(std::move(due)) {}

    void note();
    /// A report that was held back until its objects were placed has been made now, and the next waits
    /// from here, even one already due sooner.
    void reported();

private:
    void fire();

    EventLoop& loop_;
    std::function<void()> due_;
    Timer timer_;
    std::optional<Instant> lastReport_;
};

} // namespace velk
