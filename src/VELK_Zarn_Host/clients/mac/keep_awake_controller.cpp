#include "VELK_Zarn_Host/clients/mac/keep_awake_controller.hpp"

#include "VELK_Zarn_Host/clients/mac/mac_error.hpp"

namespace velk {

Task<> MacKeepAwakeController::setDuration(MacKeepAwakeDuration duration) {
    const auto turn = co_await lane_.acquire();
    if (duration == MacKeepAwakeDuration::off)
        co_return release();

    Subscription assertion = co_await power_.preventIdleSleep("VELK Zarn Keep Awake");
    MacControlError::unless(static_cast<bool>(assertion), ControllerActionFailure::internalFailure);
    assertion_ = std::move(assertion);
    activeDuration_ = duration;
    expiry_ = loop_.after(std::chrono::seconds(rawValue(duration)), [this] {
        release();
        onExpiry_();
    });
}

void MacKeepAwakeController::release() {
    activeDuration_ = MacKeepAwakeDuration::off;
    assertion_.cancel();
    expiry_.cancel();
}

} // namespace velk
