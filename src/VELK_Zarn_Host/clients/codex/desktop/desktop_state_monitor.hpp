#pragma once

#include "automation/read_only_file_observer.hpp"

namespace velk {

/// Watches the folder of the global-state file, because the application replaces the file when it saves.
class ChatGPTDesktopStateMonitor {
public:
    ChatGPTDesktopStateMonitor(FileWatcher& watcher, Path directory)
        : watcher_(watcher), directoryURL_(std::move(directory)) {}

    void start(std::function<void()> onChange) {
        try {
            source_.emplace(watcher_, directoryURL_, std::move(onChange)).start();
        } catch (const AutomationError&) {
            // There is no such folder yet. Polling notices its changes.
            stop();
        }
    }
    void stop() { source_.reset(); }

private:
    FileWatcher& watcher_;
    Path directoryURL_;
    std::optional<ReadOnlyFileObserver> source_;
};

} // namespace velk
