#pragma once

#include "VELK_Zarn_Host/clients/codex/service/refresh_scheduler.hpp"

#include <list>

namespace velk {

/// Runs actions in the order of their arrival, except that a navigation starts at once and supersedes the one
/// before it. Later actions wait for it and for all that it overtook.
class CodexActionQueue : Pinned {
    /// One ordinary action's share of `ordinaryBounds.count`, while it waits or runs.
    class Place {
    public:
        explicit Place(std::size_t& count);
        Place(Place&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (count_)
                --*count_;
        }

    private:
        std::size_t* count_;
    };

public:
    /// The ordinary actions that may wait or run at once: they wait behind a desktop application that may not
    /// answer, and every controller's actions wait with them.
    static constexpr QueueBounds ordinaryBounds{.count = 256, .bytes = std::size_t{16} << 20};

    /// An ordinary action's place, from the time it is taken until the action has run.
    class [[nodiscard]] Turn {
    public:
        Turn(Place place, SerialLane::Turn turn) : place_(std::move(place)), turn_(std::move(turn)) {}

    private:
        Place place_;
        SerialLane::Turn turn_;
    };

    CodexActionQueue(EventLoop& loop, CodexRefreshScheduler& refresh)
        // A navigation takes at most one place between two ordinary actions.
        : refresh_(refresh),
          actions_(loop, {.count = (2 * ordinaryBounds.count) + 1, .bytes = ordinaryBounds.bytes}),
          navigations_(loop) {}

    /// Throws `WorkRefusedError`, and the action never runs, when it does not fit beside those that wait.
    void enqueue(Task<> action, std::size_t bytes) {
        Place place(ordinary_);
        actions_.enqueue(holding(std::move(place), std::move(action)), bytes);
        navigationPlace_.reset();
    }

    void overtake(Task<> navigation) {
        const TaskHandle started = navigations_.replace(holding(refresh_.holdBack(), std::move(navigation)));
        // Behind a place that no action has joined yet, a wait for the newer navigation too changes nothing.
        if (!navigationPlace_ || navigationPlace_->ended) {
            navigationPlace_ = std::make_shared<NavigationPlace>();
            actions_.enqueue(awaitEnd(navigationPlace_));
        }
        std::erase_if(navigationPlace_->navigations,
                      [](const TaskHandle& task) { return !task.isRunning(); });
        navigationPlace_->navigations.push_back(started);
    }

    /// For an action whose caller wants its outcome. Throws `WorkRefusedError` at once when it does not fit.
    Task<Turn> acquire() {
        Place place(ordinary_);
        navigationPlace_.reset();
        SerialLane::Turn turn = co_await actions_.acquire();
        co_return Turn(std::move(place), std::move(turn));
    }

    void cancelAll() {
        navigations_.cancel();
        actions_.cancelAll();
    }

private:
    struct NavigationPlace {
        std::list<TaskHandle> navigations;
        bool ended = false;
    };

    template <typename Holder>
    static Task<> holding(Holder, Task<> task) {
        co_await task;
    }
    static Task<> awaitEnd(std::shared_ptr<NavigationPlace> place);

    CodexRefreshScheduler& refresh_;
    std::size_t ordinary_ = 0;
    SerialLane actions_;
    NewestWinsLane navigations_;
    std::shared_ptr<NavigationPlace> navigationPlace_;
};

inline CodexActionQueue::Place::Place(std::size_t& count) : count_(&count) {
    if (*count_ >= ordinaryBounds.count)
        throw WorkRefusedError();
    ++*count_;
}

inline Task<> CodexActionQueue::awaitEnd(std::shared_ptr<NavigationPlace> place) {
    for (;;) {
        const auto running = std::ranges::find_if(place->navigations, &TaskHandle::isRunning);
        if (running == place->navigations.end())
            break;
        // A copy: the entry may be erased while this waits.
        co_await TaskHandle(*running).join();
    }
    place->ended = true;
}

} // namespace velk
