#pragma once

#include "base/event_loop.hpp"
#include "platform/linux/desktop/bus_connection.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace velk {

/// The change events of the accessibility bus, taken on a thread and a connection of their own, which also
/// ask the applications to send them. Only the objects of followed services are kept, each once until it is
/// taken, and at most `maximumSources` of them, so that a busy application costs the main thread one wake a
/// batch.
class AtspiEventStream : Pinned {
public:
    static constexpr std::size_t maximumSources = 256;

    /// The objects that sent events, by service. A service whose list overflowed has an empty one.
    using Sources = std::map<std::string, std::set<std::string>>;

    /// Null without a bus, or once `stop` is cancelled. `batchBegan` is posted to the main loop when the
    /// first event after a `take` comes. Blocking.
    static std::unique_ptr<AtspiEventStream> open(EventLoop& loop, std::function<void()> batchBegan,
                                                  GCancellable* stop = nullptr);
    AtspiEventStream(EventLoop& loop, std::shared_ptr<BusConnection> bus, std::function<void()> batchBegan);
    ~AtspiEventStream();

    bool isOpen() const { return bus_->isOpen(); }

    // Any thread. Each follow needs its own unfollow.
    void follow(const std::string& service);
    void unfollow(const std::string& service);
    Sources take();

private:
    void run();
    void receive(const std::string& service, const std::string& path);

    EventLoop& loop_;
    std::shared_ptr<BusConnection> bus_;
    std::function<void()> batchBegan_;
    GMainContext* context_;
    std::atomic<bool> isStopping_ = false;

    std::mutex mutex_;
    std::map<std::string, int> followed_;
    Sources sources_;
    std::size_t sourceCount_ = 0;
    bool isBatchOpen_ = false;

    std::thread thread_;
};

} // namespace velk
