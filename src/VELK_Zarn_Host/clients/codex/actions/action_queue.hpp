#pragma once

#include "VELK_Zarn_Host/clients/codex/service/refresh_scheduler.hpp"

namespace velk {

/// Runs actions in the order of their arrival, except that a navigation starts at once and supersedes the one
/// before it. Later actions wait for it and for all that it overtook.
class CodexActionQueue : Pinned {
public:
    CodexActionQueue(EventLoop& loop, CodexRefreshScheduler& refresh)
        : refresh_(refresh), actions_(loop, {.count = 256, .bytes = 0}), navigations_(loop) {}

    void enqueue(Task<> action) { actions_.enqueue(std::move(action)); }

    void overtake(Task<> navigation) {
        actions_.enqueue(awaitEnd(navigations_.replace(holding(refresh_.holdBack(), std::move(navigation)))));
    }

    /// For an action whose caller wants its outcome.
    Task<SerialLane::Turn> acquire() { return actions_.acquire(); }

    void cancelAll() {
        navigations_.cancel();
        actions_.cancelAll();
    }

private:
    static Task<> holding(Subscription, Task<> task) { co_await task; }
    static Task<> awaitEnd(TaskHandle task) { co_await task.join(); }

    CodexRefreshScheduler& refresh_;
    SerialLane actions_;
    NewestWinsLane navigations_;
};

} // namespace velk
