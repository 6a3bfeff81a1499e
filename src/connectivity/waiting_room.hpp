#pragma once

#include "base/event_loop.hpp"
#include "wire/limits.hpp"

#include <list>

namespace velk {

/// Connections that have not yet shown who they are. Anyone who can reach a listener can open one, so each
/// has a time limit for its handshake, and only so many wait at once: a new one pushes out an old one.
class WaitingRoom : Pinned {
public:
    /// Which one goes to make room.
    enum class Eviction {
        oldest,
        /// The oldest of those still in their handshake, if there is one, since one that has finished it
        /// holds a key; else the oldest of all.
        oldestInHandshake,
    };

    /// Ends a connection that was pushed out or ran out of time. It has left the room by then.
    using Expel = std::function<void()>;

    WaitingRoom(EventLoop& loop, std::size_t capacity, Eviction eviction)
        : loop_(loop), capacity_(capacity), eviction_(eviction) {}

    /// Makes room first: among those from the same address when it has its share, else among all. An empty
    /// address is nobody's. Its handshake's time starts now.
    void enter(const void* connection, std::string address, Expel expel);
    /// Stops its handshake's time; it keeps its place. False when it is not waiting, or was told already.
    bool handshaken(const void* connection);
    /// It has shown who it is, or has closed.
    void leave(const void* connection);

    /// Whether one that waits has finished its handshake.
    bool isAnyHandshaken() const;

private:
    struct Waiting {
        const void* connection;
        std::string address;
        Expel expel;
        bool isHandshaken = false;
        Timer deadline;
    };
    using Entry = std::list<Waiting>::iterator;

    Entry find(const void* connection);
    /// Of those from this address, or of all.
    Entry victim(const std::string* address);
    void expel(Entry entry);

    EventLoop& loop_;
    const std::size_t capacity_;
    const Eviction eviction_;
    /// Oldest first.
    std::list<Waiting> waiting_;
};

} // namespace velk
