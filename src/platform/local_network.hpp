#pragma once

#include "platform/byte_transport.hpp"

namespace velk {

struct PreSharedKey {
    /// The limits of the TLS stack. An identity cannot hold U+0000 either.
    static constexpr std::size_t maximumKeyBytes = 512;
    static constexpr std::size_t maximumIdentityBytes = 255;

    Bytes key;
    std::string identity;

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
