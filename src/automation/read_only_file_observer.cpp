#include "automation/read_only_file_observer.hpp"

namespace velk {

void ReadOnlyFileObserver::start() {
    if (watch_)
        throw AutomationError(AutomationFailure::invalidRequest, "The file observer is already running");
    watch_ = watcher_->watch(path_, handler_);
    if (!watch_)
        throw AutomationError(AutomationFailure::targetUnavailable, "The observed file is unavailable");
}

} // namespace velk
