#pragma once

#include "automation/automation_error.hpp"
#include "base/task.hpp"
#include "platform/file_watcher.hpp"

#include <set>

namespace velk {

/// A folder into which another program drops events, by running a script with one on its standard input.
class HookInbox : Pinned {
public:
    /// Called on the main thread, oldest file first, once for each file while it stays in the folder: one
    /// that it leaves in place comes again only after `offerAgain`.
    using Handler = std::function<void(const Path& eventFile)>;

    HookInbox(EventLoop& loop, FileWatcher& watcher, Path root, Handler handler);

    const Path& rootURL() const { return root_; }
    /// The script.
    Path commandURL() const { return root_ / "receive.sh"; }

    /// Files that are there already follow on a later turn of the loop. Throws `FileError` or
    /// `AutomationError`.
    void start();
    void stop();
    /// Offers every file that is still in the folder once more, as for a handler that now has room.
    void offerAgain();

private:
    void requestScan();
    Task<> scanWhileChanged();

    FileWatcher& watcher_;
    Path root_;
    Handler handler_;
    Subscription watch_;
    bool needsScan_ = false;
    /// The names of the files offered so far that were still there at the last scan.
    std::shared_ptr<const std::set<std::string>> offered_ = std::make_shared<const std::set<std::string>>();
    TaskHandle scan_;
    Lifetime lifetime_;
    TaskScope scope_;
};

} // namespace velk
