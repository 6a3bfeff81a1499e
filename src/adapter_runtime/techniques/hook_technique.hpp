#pragma once

#include "adapter_runtime/techniques/requests.hpp"
#include "automation/hook_inbox.hpp"

namespace velk {

/// "technique.hooks", with the adapter's inboxes and the events that wait in them. Destroying it leaves the
/// inboxes' folders on the disk.
class HookTechnique {
public:
    HookTechnique(EventLoop& loop, FileWatcher& watcher, Path root);
    ~HookTechnique();

    /// A drain takes as many events as fit in `maximumResultBytes`, written as JSON; the others stay.
    Task<ClientValue> run(HookTechniqueRequest request, std::size_t maximumResultBytes);

private:
    class Inbox;

    ClientValue create(std::int64_t maximumBytes);
    Task<> stop(std::string id);
    Inbox& inbox(const std::string& id);

    EventLoop& loop_;
    FileWatcher& watcher_;
    Path root_;
    std::map<std::string, std::unique_ptr<Inbox>> inboxes_;
};

} // namespace velk
