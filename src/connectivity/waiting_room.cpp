#include "connectivity/waiting_room.hpp"

namespace velk {

void WaitingRoom::enter(const void* connection, std::string address, Expel expel) {
    const auto fromThere = [&] { return std::ranges::count(waiting_, address, &Waiting::address); };
    while (!address.empty() &&
           static_cast<std::size_t>(fromThere()) >= ControllerWireLimits::maximumWaitingPerAddress)
        this->expel(victim(&address));
    while (!waiting_.empty() && waiting_.size() >= capacity_)
        this->expel(victim(nullptr));
    waiting_.push_back({.connection = connection,
                        .address = std::move(address),
                        .expel = std::move(expel),
                        .deadline = loop_.after(ControllerWireLimits::handshakeTimeLimit, [this, connection] {
                            if (const Entry entry = find(connection); entry != waiting_.end())
                                this->expel(entry);
                        })});
}

bool WaitingRoom::handshaken(const void* connection) {
    const Entry entry = find(connection);
    if (entry == waiting_.end() || entry->isHandshaken)
        return false;
    entry->isHandshaken = true;
    entry->deadline.cancel();
    return true;
}

void WaitingRoom::leave(const void* connection) {
    if (const Entry entry = find(connection); entry != waiting_.end())
        waiting_.erase(entry);
}

bool WaitingRoom::isAnyHandshaken() const {
    return std::ranges::any_of(waiting_, &Waiting::isHandshaken);
}

WaitingRoom::Entry WaitingRoom::find(const void* connection) {
    return std::ranges::find(waiting_, connection, &Waiting::connection);
}

WaitingRoom::Entry WaitingRoom::victim(const std::string* address) {
    const auto candidate = [&](const Waiting& waiting) { return !address || waiting.address == *address; };
    if (eviction_ == Eviction::oldestInHandshake) {
        if (const Entry entry = std::ranges::find_if(
                waiting_,
                [&](const Waiting& waiting) { return candidate(waiting) && !waiting.isHandshaken; });
            entry != waiting_.end())
            return entry;
    }
    return std::ranges::find_if(waiting_, candidate);
}

void WaitingRoom::expel(Entry entry) {
    const Expel expel = std::move(entry->expel);
    waiting_.erase(entry);
    if (expel)
        expel();
}

} // namespace velk
