#pragma once

#include "VELK_Zarn_Host/clients/codex/service/state_store.hpp"
#include "base/lanes.hpp"

namespace velk {

/// Decides when the task catalog is refreshed. A refresh that falls due while the service is not ready, while
/// another one runs or during a navigation is dropped: the next poll makes up for it.
class CodexRefreshScheduler : Pinned {
public:
    CodexRefreshScheduler(EventLoop& loop, const CodexStateStore& state, std::function<Task<>()> refresh)
        : loop_(loop), state_(state), refresh_(std::move(refresh)), polling_(loop), refreshes_(loop) {}

    /// A burst of calls gives one refresh, once it is over.
    void scheduleCatalogRefresh();
    void refreshCatalogSoon();
    /// Keeps refreshes from starting while the result is held, and schedules one when it is let go.
    Subscription holdBack();

    /// Schedules the first refresh and begins to poll.
    void start();
    void stop();

private:
    Task<> poll();

    EventLoop& loop_;
    const CodexStateStore& state_;
    std::function<Task<>()> refresh_;
    Timer debounce_;
    int holds_ = 0;
    TaskHandle running_;
    NewestWinsLane polling_;
    TaskScope refreshes_;
};

} // namespace velk
