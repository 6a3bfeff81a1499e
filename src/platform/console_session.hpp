#pragma once

#include "base/signal.hpp"

namespace velk {

/// The user's seat: its displays and its lock screen. Main thread.
class ConsoleSession : Pinned {
public:
    struct Reading {
        bool hasDisplay = false;
        bool areDisplaysAsleep = false;
        /// The user is logged in, and no other session is in front.
        bool isOnConsole = false;
        bool isLocked = false;
    };

    virtual ~ConsoleSession() = default;

    /// Cheap enough to poll.
    virtual Reading read() = 0;
    /// `read().hasDisplay`, for callers that ask for nothing else: it may cost less.
    virtual bool hasDisplay() { return read().hasDisplay; }
    /// A hint to read again. Not every change is announced.
    virtual const Signal<>& onChange() const = 0;

    /// Turns the displays on and counts as activity while the result is held. It is empty on failure.
    virtual Subscription declareUserActivity() = 0;
};

} // namespace velk
