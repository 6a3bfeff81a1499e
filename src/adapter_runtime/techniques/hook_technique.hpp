#pragma once

#include "adapter_runtime/techniques/requests.hpp"
#include "automation/hook_inbox.hpp"
#include "base/bounded_queue.hpp"

namespace velk {

/// "technique.hooks", with the adapter's inboxes and the events that wait in them. An event that cannot be
/// taken in for lack of room waits in its folder until a drain makes room. Destroying it leaves the inboxes'
/// folders on the disk; the next one removes them, since nothing can drain them any more.
class HookTechnique {
public:
    /// Beyond these, the oldest inbox is stopped, and its events wait in memory only up to the bytes: an
    /// adapter that makes a new inbox at each of its starts would otherwise keep them all.
    static constexpr QueueBounds inboxBounds{.count = 4, .bytes = std::size_t{64} << 20};

    HookTechnique(EventLoop& loop, FileWatcher& watcher, Path root);
    ~HookTechnique();

    /// A drain takes as many events as fit in `maximumResultBytes`, written as JSON; the others stay.
    Task<ClientValue> run(HookTechniqueRequest request, std::size_t maximumResultBytes);

private:
    class Inbox;
    /// The bytes of events that the adapter's inboxes hold.
    struct Room {
        std::size_t held = 0;
    };

    ClientValue create(std::int64_t maximumBytes);
    void stop(const std::string& id);
    Inbox& inbox(const std::string& id);
    /// Once events have gone, those waiting in the folders may come in.
    void offerWaitingEvents();

    EventLoop& loop_;
    FileWatcher& watcher_;
    Path root_;
    Room room_;
    std::uint64_t created_ = 0;
    std::map<std::string, std::unique_ptr<Inbox>> inboxes_;
    TaskScope scope_;
};

} // namespace velk
