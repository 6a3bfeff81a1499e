#include "VELK_Zarn_Host/server/main_thread_watchdog.hpp"

namespace velk {
namespace {

constexpr Duration tickInterval = 1s;
constexpr Duration stallThreshold = 2s;

} // namespace

// How late a timer fires is how long the main thread kept it waiting, so this takes no thread of its own.
Timer watchMainThread(EventLoop& loop, ObservabilityCenter& observability) {
    return loop.every(tickInterval, [&loop, &observability, lastTick = loop.now()]() mutable {
        const Instant due = std::exchange(lastTick, loop.now()) + tickInterval;
        const Duration delay = lastTick - due;
        if (delay < stallThreshold)
            return;
        observability.record({.name = ObservabilityEventName::mainActorStalled,
                              .domain = ObservabilityDomain::host,
                              .severity = ObservabilitySeverity::warning,
                              .stage = ObservabilityStage::host,
                              .outcome = ObservabilityOutcome::failed,
                              .failureCode = "host.mainActorStalled",
                              .durationMilliseconds = std::llround(toSeconds(delay) * 1000)});
    });
}

} // namespace velk
