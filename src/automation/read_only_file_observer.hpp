#pragma once

#include "automation/automation_error.hpp"
#include "platform/file_watcher.hpp"

namespace velk {

/// Tells its owner, on the main thread, that a file or folder has changed. It stays with the object that it
/// found at `start`: to follow a new file at the same path, stop it and start it again.
class ReadOnlyFileObserver {
public:
    ReadOnlyFileObserver(FileWatcher& watcher, Path path, std::function<void()> handler)
        : watcher_(&watcher), path_(std::move(path)), handler_(std::move(handler)) {}

    const Path& url() const { return path_; }
    bool isRunning() const { return static_cast<bool>(watch_); }

    /// Throws `AutomationError`.
    void start();
    void stop() { watch_.cancel(); }

private:
    FileWatcher* watcher_;
    Path path_;
    std::function<void()> handler_;
    Subscription watch_;
};

} // namespace velk
