#include "VELK_Zarn_Host/server/connection_admission.hpp"

namespace velk {

void ConnectionAdmission::admit(const HostSessionPointer& session) {
    while (waiting_.size() >= maximumWaiting) {
        auto victim = std::ranges::find(waiting_, false, &Waiting::isHandshaken);
        if (victim == waiting_.end())
            victim = waiting_.begin();
        const HostSessionPointer expelled = victim->session.lock();
        waiting_.erase(victim);
        if (expelled)
            expel_(expelled);
    }
    waiting_.push_back(
        {.session = session, .address = session.get(), .deadline = deadline(*session, handshakeTimeLimit)});
}

void ConnectionAdmission::handshaken(const HostSession& session) {
    const auto entry = find(session);
    if (entry == waiting_.end() || entry->isHandshaken)
        return;
    entry->isHandshaken = true;
    entry->deadline = deadline(session, helloTimeLimit);
}

void ConnectionAdmission::release(const HostSession& session) {
    if (const auto entry = find(session); entry != waiting_.end())
        waiting_.erase(entry);
}

bool ConnectionAdmission::isAuthenticating() const {
    return std::ranges::any_of(waiting_, &Waiting::isHandshaken);
}

std::list<ConnectionAdmission::Waiting>::iterator ConnectionAdmission::find(const HostSession& session) {
    return std::ranges::find(waiting_, &session, &Waiting::address);
}

Timer ConnectionAdmission::deadline(const HostSession& session, Duration limit) {
    return loop_.after(limit, [this, address = &session] { expire(*address); });
}

void ConnectionAdmission::expire(const HostSession& session) {
    const auto entry = find(session);
    if (entry == waiting_.end())
        return;
    const auto alive = entry->session.lock();
    // A pairing that is being stored decides for itself; the controller has sent all it needs to.
    if (alive && alive->backlog) {
        entry->deadline = deadline(session, helloTimeLimit);
        return;
    }
    waiting_.erase(entry);
    if (alive)
        expel_(alive);
}

} // namespace velk
