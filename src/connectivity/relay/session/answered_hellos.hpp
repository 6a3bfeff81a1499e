#pragma once

#include "base/bounded_queue.hpp"
#include "base/utility.hpp"
#include "connectivity/relay/session/session_identity.hpp"
#include "wire/limits.hpp"

#include <map>
#include <set>

namespace velk {

/// The controller hellos that the host has answered lately, across the sessions of every controller: a relay
/// may replay a hello that it saw into a session it announces again, and one answered again would count as
/// the controller, keys and all. A hello is remembered only for as long as it could pass the skew check.
class RemoteAnsweredHellos : Pinned {
public:
    static constexpr std::size_t maximumPerController =
        ControllerWireLimits::maximumAnsweredHellosPerController;
    /// A hello may be sent a skew ahead of the host's clock and replayed until a skew behind it.
    static constexpr Duration remembered = 2 * ControllerRemoteProtocol::handshakeMaximumSkew;

    /// Whether a hello with this key and nonce of the session's controller was answered lately.
    bool contains(const RemoteSessionIdentity& session, ByteView publicKey, ByteView nonce, Instant now);
    /// Only once the hello has proved itself: otherwise a relay could push out the genuine ones.
    void remember(const RemoteSessionIdentity& session, ByteView publicKey, ByteView nonce, Instant now);

private:
    /// The host and the controller, and the channel.
    using PeerKey = std::tuple<std::string, std::string, ControllerRemoteChannel>;
    struct Answered {
        std::set<Bytes>::const_iterator exchange;
        Instant at;
    };
    struct Peer {
        /// The key followed by the nonce.
        std::set<Bytes> exchanges;
        /// Oldest first, which is also the order in which they expire.
        BoundedQueue<Answered> expiry{{maximumPerController, maximumPerController* exchangeBytes},
                                      [](const Answered& answered) { return answered.exchange->size(); }};
    };
    /// A P-256 key in X9.63 form and a nonce. A longer nonce still fits, as a handshake is less than a
    /// relay message.
    static constexpr std::size_t exchangeBytes = 65 + 32;

    static PeerKey keyOf(const RemoteSessionIdentity& session) {
        return {session.hostID, session.deviceID, session.channel};
    }
    Peer& expire(const RemoteSessionIdentity& session, Instant now);
    static Bytes exchangeOf(ByteView publicKey, ByteView nonce);
    static void forgetOldest(Peer& peer);

    std::map<PeerKey, Peer> peers_;
};

} // namespace velk
