#pragma once

#include "VELK_Zarn_Host/core/routing/host_session.hpp"
#include "connectivity/waiting_room.hpp"

namespace velk {

/// Connections that have not authorised yet. Each has a time limit for its handshake and then for its hello,
/// and only so many are kept at once, so that strangers cost little and leave by themselves.
class ConnectionAdmission : Pinned {
public:
    using Expel = std::function<void(const HostSessionPointer&)>;

    ConnectionAdmission(EventLoop& loop, Expel expel)
        : loop_(loop),
          expel_(std::move(expel)),
          local_(loop, ControllerWireLimits::maximumWaiting, WaitingRoom::Eviction::oldestInHandshake),
          relayed_(loop, ControllerWireLimits::maximumWaiting, WaitingRoom::Eviction::oldestInHandshake) {}

    /// Makes room first among those of its path: the oldest that is still in its handshake goes, or else
    /// the oldest of all.
    void admit(const HostSessionPointer& session);
    /// Its handshake is done, and its hello is due.
    void handshaken(const HostSessionPointer& session);
    /// It has authorised, or closed.
    void release(const HostSession& session) { forget(&session); }

    /// Whether one has finished its handshake and not yet authorised.
    bool isAuthenticating() const { return local_.isAnyHandshaken() || relayed_.isAnyHandshaken(); }

private:
    Timer awaitHello(const HostSessionPointer& session);
    void forget(const HostSession* session);
    WaitingRoom& roomOf(const HostSession& session) { return session.isRemote() ? relayed_ : local_; }

    EventLoop& loop_;
    Expel expel_;
    WaitingRoom local_;
    WaitingRoom relayed_;
    /// Of those that have finished their handshakes.
    std::map<const HostSession*, Timer> helloDeadlines_;
};

} // namespace velk
