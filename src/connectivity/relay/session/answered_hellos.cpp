#include "connectivity/relay/session/answered_hellos.hpp"

namespace velk {

bool RemoteAnsweredHellos::contains(const RemoteSessionIdentity& session, ByteView publicKey, ByteView nonce,
                                    Instant now) {
    return expire(session, now).exchanges.contains(exchangeOf(publicKey, nonce));
}

void RemoteAnsweredHellos::remember(const RemoteSessionIdentity& session, ByteView publicKey, ByteView nonce,
                                    Instant now) {
    Peer& peer = expire(session, now);
    const auto [place, isNew] = peer.exchanges.insert(exchangeOf(publicKey, nonce));
    if (!isNew)
        return;
    while (!peer.expiry.fits(place->size()) && !peer.expiry.empty())
        forgetOldest(peer);
    if (peer.expiry.push({place, now}) == QueuePush::refused)
        peer.exchanges.erase(place);
}

RemoteAnsweredHellos::Peer& RemoteAnsweredHellos::expire(const RemoteSessionIdentity& session, Instant now) {
    Peer& peer = peers_[keyOf(session)];
    while (!peer.expiry.empty() && now - peer.expiry.front().at > remembered)
        forgetOldest(peer);
    return peer;
}

Bytes RemoteAnsweredHellos::exchangeOf(ByteView publicKey, ByteView nonce) {
    Bytes exchange(publicKey.begin(), publicKey.end());
    exchange.insert(exchange.end(), nonce.begin(), nonce.end());
    return exchange;
}

void RemoteAnsweredHellos::forgetOldest(Peer& peer) {
    peer.exchanges.erase(peer.expiry.pop().exchange);
}

} // namespace velk
