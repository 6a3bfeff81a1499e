#pragma once

#include "base/signal.hpp"
#include "base/time.hpp"

#include <exception>
#include <functional>

namespace velk {

using Timer = Subscription;

/// The main thread, which owns all state, and its clock. It outlives everything that is given it.
class EventLoop : public Clock, Pinned {
public:
    using Callback = std::function<void()>;
    enum class Readiness { readable, writable };

    /// Runs `callback` on the main thread, later and in the order of posting. Any thread.
    virtual void post(Callback callback) = 0;
    /// Runs `work` on some other thread. Any thread. Tasks use `offMain`, which brings a result back.
    virtual void runInBackground(Callback work) = 0;

    virtual Timer after(Duration delay, Callback callback) = 0;
    /// The first call comes after one interval.
    virtual Timer every(Duration interval, Callback callback) = 0;
    /// Calls back whenever the descriptor is ready, hung up or failed. End the watch before closing it.
    virtual Subscription watch(int descriptor, Readiness readiness, Callback callback) = 0;

    /// Takes an exception that nothing caught. That is a bug, but no reason to drop every controller.
    virtual void reportUnhandled(std::exception_ptr error) = 0;
};

} // namespace velk
