#pragma once

#include "automation/automation_error.hpp"
#include "base/task.hpp"
#include "platform/file_watcher.hpp"

namespace velk {

/// A folder into which another program drops events, by running a script with one on its standard input.
class HookInbox : Pinned {
public:
    /// Called on the main thread, oldest file first. A file that it leaves in place comes again with every
    /// later change of the folder.
    using Handler = std::function<void(const Path& eventFile)>;

    HookInbox(EventLoop& loop, FileWatcher& watcher, Path root, Handler handler);

    const Path& rootURL() const { return root_; }
    /// The script.
    Path commandURL() const { return root_ / "receive.sh"; }

    /// Files that are there already follow on a later turn of the loop. Throws `FileError` or
    /// `AutomationError`.
    void start();
    void stop();

private:
    void requestScan();
    Task<> scanWhileChanged();

    FileWatcher& watcher_;
    Path root_;
    Handler handler_;
    Subscription watch_;
    bool needsScan_ = false;
    TaskHandle scan_;
    Lifetime lifetime_;
    TaskScope scope_;
};

} // namespace velk
