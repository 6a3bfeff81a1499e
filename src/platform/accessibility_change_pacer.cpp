#include "platform/accessibility_change_pacer.hpp"

#include "platform/accessibility.hpp"

namespace velk {

void AccessibilityChangePacer::note() {
    if (timer_)
        return;
    const Instant now = loop_.now();
    Duration delay = Accessibility::changeReportDelay;
    if (lastReport_)
        delay = std::max(delay, *lastReport_ + Accessibility::changeInterval - now);
    timer_ = loop_.after(delay, [this] { fire(); });
}

void AccessibilityChangePacer::reported() {
    lastReport_ = loop_.now();
    if (timer_)
        timer_ = loop_.after(Accessibility::changeInterval, [this] { fire(); });
}

void AccessibilityChangePacer::fire() {
    timer_ = {};
    lastReport_ = loop_.now();
    // The call may end the observation, and this with it.
    const auto due = due_;
    due();
}

} // namespace velk
