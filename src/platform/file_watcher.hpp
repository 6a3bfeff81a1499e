#pragma once

#include "base/files.hpp"
#include "base/signal.hpp"

namespace velk {

/// Main thread.
class FileWatcher : Pinned {
public:
    virtual ~FileWatcher() = default;

    /// Calls back when the file or folder is renamed or deleted, when the file is written, and when the
    /// folder gains or loses an entry. It stays with the object, not with the path. Empty when there is
    /// nothing to watch.
    virtual Subscription watch(const Path& path, std::function<void()> changed) = 0;
};

} // namespace velk
