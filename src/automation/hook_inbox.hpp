#pragma once

#include "automation/automation_error.hpp"
#include "base/task.hpp"
#include "platform/file_watcher.hpp"

#include <deque>
#include <set>

namespace velk {

/// A folder into which another program drops events, by running a script with one on its standard input.
class HookInbox : Pinned {
public:
    /// Called on the main thread, oldest file first, once for each file while it stays in the folder. Says
    /// whether it took the file: one that it could not take waits, with every file after it, for
    /// `offerAgain`.
    using Handler = std::function<bool(const Path& eventFile)>;

    HookInbox(EventLoop& loop, FileWatcher& watcher, Path root, Handler handler);

    const Path& rootURL() const { return root_; }
    /// The script.
    Path commandURL() const { return root_ / "receive.sh"; }

    /// Files that are there already follow on a later turn of the loop. Throws `FileError` or
    /// `AutomationError`.
    void start();
    void stop();
    /// Offers the files that the handler could not take once more, on a later turn, as for a handler that
    /// now has room. The folder is not listed again for it.
    void offerAgain();

private:
    void requestScan();
    Task<> scanWhileChanged();

    FileWatcher& watcher_;
    Path root_;
    Handler handler_;
    Subscription watch_;
    bool needsScan_ = false;
    bool needsOffer_ = false;
    /// The names of the files offered so far that were still there at the last scan.
    std::shared_ptr<const std::set<std::string>> offered_ = std::make_shared<const std::set<std::string>>();
    /// Files found but not taken, oldest first. Some may have gone since: they are let go once they are
    /// more than twice what the last scan found, which keeps them linear in what the folder holds.
    std::deque<Path> declined_;
    TaskHandle scan_;
    Lifetime lifetime_;
    TaskScope scope_;
};

} // namespace velk
