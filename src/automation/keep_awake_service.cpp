#include "automation/keep_awake_service.hpp"

namespace velk {

Task<> KeepAwakeService::enable(std::int64_t seconds) {
    constexpr std::chrono::seconds longest = 24h;
    if (seconds < 1 || seconds > longest.count())
        throw AutomationError(AutomationFailure::invalidRequest,
                              "Keep Awake must be between 1 second and 24 hours");

    disable();
    const auto generation = generation_;
    Subscription assertion = co_await power_.preventIdleSleep("VELK Zarn adapter Keep Awake");
    if (!assertion)
        throw AutomationError(AutomationFailure::creationFailed, "macOS rejected the Keep Awake assertion");
    if (generation != generation_)
        co_return;
    assertion_ = std::move(assertion);
    expiry_ = this_task::loop().after(std::chrono::seconds(seconds), [this] { disable(); });
}

void KeepAwakeService::disable() {
    ++generation_;
    assertion_.cancel();
    expiry_.cancel();
}

} // namespace velk
