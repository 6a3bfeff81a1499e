#pragma once

#include "base/event_loop.hpp"
#include "base/files.hpp"

#include <map>

namespace velk {

/// Brings the process's signals to the main thread. There is only one.
class ProcessSignals : Pinned {
public:
    explicit ProcessSignals(EventLoop& loop);
    ~ProcessSignals();

    void handle(int signal, EventLoop::Callback handler);

private:
    std::map<int, EventLoop::Callback> handlers_;
    /// Given back at the end, so that what was ignored before stays ignored while the host ends.
    std::map<int, void (*)(int)> previous_;
    FileDescriptor readEnd_;
    FileDescriptor writeEnd_;
    Subscription readable_;
};

} // namespace velk
