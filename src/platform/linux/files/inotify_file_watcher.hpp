#pragma once

#include "base/event_loop.hpp"
#include "platform/file_watcher.hpp"

#include <map>

namespace velk {

/// All watches share one inotify instance, of which a user gets few.
class InotifyFileWatcher final : public FileWatcher {
public:
    explicit InotifyFileWatcher(EventLoop& loop);

    Subscription watch(const Path& path, std::function<void()> changed) override;

private:
    /// The kernel gives every watch of one object the same number.
    class Watched;
    /// By number. Each entry leaves when its last watch ends, which may be after the watcher.
    using Table = std::map<int, std::weak_ptr<Watched>>;

    void readEvents();

    std::shared_ptr<FileDescriptor> instance_;
    std::shared_ptr<Table> watched_;
    Subscription readable_;
};

} // namespace velk
