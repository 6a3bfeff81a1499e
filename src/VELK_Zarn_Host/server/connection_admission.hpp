#pragma once

#include "VELK_Zarn_Host/core/routing/host_session.hpp"
#include "base/event_loop.hpp"

#include <list>

namespace velk {

/// Connections that have not authorised yet. Each has a time limit for its handshake and then for its hello,
/// and only so many are kept at once, so that strangers cost little and leave by themselves.
class ConnectionAdmission : Pinned {
public:
    /// Whatever the transport: a relayed one has no limit of its own.
    static constexpr Duration handshakeTimeLimit = 10s;
    /// From the end of the handshake to authorisation. A controller says hello, or asks to pair, at once.
    static constexpr Duration helloTimeLimit = 10s;
    static constexpr std::size_t maximumWaiting = 32;

    using Expel = std::function<void(const HostSessionPointer&)>;

    ConnectionAdmission(EventLoop& loop, Expel expel) : loop_(loop), expel_(std::move(expel)) {}

    /// Makes room first: the oldest that is still in its handshake goes, or else the oldest of all, since
    /// one that has finished its handshake holds a key.
    void admit(const HostSessionPointer& session);
    /// Its handshake is done, and its hello is due.
    void handshaken(const HostSession& session);
    /// It has authorised, or closed.
    void release(const HostSession& session);

    /// Whether one has finished its handshake and not yet authorised.
    bool isAuthenticating() const;

private:
    struct Waiting {
        std::weak_ptr<HostSession> session;
        const HostSession* address;
        bool isHandshaken = false;
        Timer deadline;
    };

    std::list<Waiting>::iterator find(const HostSession& session);
    Timer deadline(const HostSession& session, Duration limit);
    void expire(const HostSession& session);

    EventLoop& loop_;
    Expel expel_;
    /// Oldest first.
    std::list<Waiting> waiting_;
};

} // namespace velk
