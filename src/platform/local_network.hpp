#pragma once

#include "platform/byte_transport.hpp"

namespace velk {

/// The tries at a key that a few guesses could find, such as one made from a short code: whether one more
/// handshake may test it now, and what each one that did proved.
class PreSharedKeyBudget {
public:
    virtual ~PreSharedKeyBudget() = default;
    /// False when no handshake may try the key now.
    virtual bool take() = 0;
    /// Once for each `take`: `isRefuted` when the peer proved not to hold the key; false when it held it, or
    /// left before that was known.
    virtual void settle(bool isRefuted) = 0;
};

struct PreSharedKey {
    /// The limits of the TLS stack. An identity cannot hold U+0000 either.
    static constexpr std::size_t maximumKeyBytes = 512;
    static constexpr std::size_t maximumIdentityBytes = 255;

    Bytes key;
    std::string identity;
    /// Only for a key that must not be guessed at more than so many times.
    std::shared_ptr<PreSharedKeyBudget> budget;

    bool isUsable() const {
        return !key.empty() && key.size() <= maximumKeyBytes && identity.size() <= maximumIdentityBytes &&
               identity.find('\0') == std::string::npos;
    }

    friend bool operator==(const PreSharedKey&, const PreSharedKey&) = default;
};

/// Asked at each handshake, so that a key stops working the moment it is withdrawn.
using PreSharedKeySource = std::function<std::vector<PreSharedKey>()>;

struct BonjourService {
    std::string name;
    std::string type;
    /// In the form of DNS-SD: each entry follows its length.
    Bytes txtRecord;
};

/// Listens and is advertised for as long as it exists. Connections that it has accepted outlive it.
class NetworkListener : Pinned {
public:
    virtual ~NetworkListener() = default;
    virtual std::uint16_t port() const = 0;
};

/// TLS 1.2 over TCP, authenticated by pre-shared keys alone (suite 0x00A8), and found through Bonjour.
class LocalNetwork : Pinned {
public:
    /// Takes a connection before its handshake, so that a wrong key shows as a failed transport. The
    /// handshake has no time limit of its own.
    using ConnectionHandler = std::function<void(std::unique_ptr<ControllerByteTransport>)>;

    virtual ~LocalNetwork() = default;

    /// On any free port. Throws `Error`.
    virtual std::unique_ptr<NetworkListener> listen(BonjourService service, PreSharedKeySource keys,
                                                    ConnectionHandler onConnection) = 0;
};

} // namespace velk
