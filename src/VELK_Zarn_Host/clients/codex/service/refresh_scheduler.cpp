#include "VELK_Zarn_Host/clients/codex/service/refresh_scheduler.hpp"

#include "observability/trace_context.hpp"

namespace velk {
namespace {

constexpr Duration quietPeriod = 150ms;
constexpr Duration idlePollInterval = 4s;
constexpr Duration activePollInterval = 1s;

} // namespace

void CodexRefreshScheduler::scheduleCatalogRefresh() {
    debounce_ = loop_.after(quietPeriod, [this] { refreshCatalogSoon(); });
}

void CodexRefreshScheduler::refreshCatalogSoon() {
    if (!polling_.isRunning() || state_->service.phase != CodexServicePhase::ready || running_.isRunning() ||
        holds_ > 0)
        return;
    const TraceBinding untraced(std::nullopt);
    running_ = refreshes_.spawn(refresh_());
}

Subscription CodexRefreshScheduler::holdBack() {
    ++holds_;
    debounce_.cancel();
    return Subscription([this] {
        --holds_;
        scheduleCatalogRefresh();
    });
}

void CodexRefreshScheduler::start() {
    polling_.replace(poll());
    scheduleCatalogRefresh();
}

void CodexRefreshScheduler::stop() {
    polling_.cancel();
    debounce_.cancel();
    running_.cancel();
}

Task<> CodexRefreshScheduler::poll() {
    while (true) {
        const bool isAnyActive =
            findBy(state_->agentSlots, &CodexThreadDescriptor::phase, CodexThreadPhase::active);
        co_await sleepFor(isAnyActive ? activePollInterval : idlePollInterval);
        refreshCatalogSoon();
        co_await running_.join();
    }
}

} // namespace velk
