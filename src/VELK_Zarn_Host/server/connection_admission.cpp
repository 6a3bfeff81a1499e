#include "VELK_Zarn_Host/server/connection_admission.hpp"

namespace velk {

void ConnectionAdmission::admit(const HostSessionPointer& session) {
    roomOf(*session).enter(session.get(), session->wire.peerAddress(),
                           [this, weak = std::weak_ptr(session), address = session.get()] {
                               helloDeadlines_.erase(address);
                               if (const HostSessionPointer alive = weak.lock())
                                   expel_(alive);
                           });
}

void ConnectionAdmission::handshaken(const HostSessionPointer& session) {
    if (roomOf(*session).handshaken(session.get()))
        helloDeadlines_[session.get()] = awaitHello(session);
}

Timer ConnectionAdmission::awaitHello(const HostSessionPointer& session) {
    return loop_.after(ControllerWireLimits::helloTimeLimit,
                       [this, weak = std::weak_ptr(session), address = session.get()] {
                           const HostSessionPointer alive = weak.lock();
                           // A pairing that is being stored decides for itself; the controller has sent all
                           // it needs to.
                           if (alive && alive->backlog) {
                               helloDeadlines_[address] = awaitHello(alive);
                               return;
                           }
                           forget(address);
                           if (alive)
                               expel_(alive);
                       });
}

void ConnectionAdmission::forget(const HostSession* session) {
    local_.leave(session);
    relayed_.leave(session);
    helloDeadlines_.erase(session);
}

} // namespace velk
