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

    void readEvents();

    std::shared_ptr<FileDescriptor> instance_;
    std::map<int, std::weak_ptr<Watched>> watched_;
    Subscription readable_;
};

} // namespace velk
