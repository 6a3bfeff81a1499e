#pragma once

#include "connectivity/relay/remote_protocol.hpp"

namespace velk {

/// The first byte of every message of a session.
enum class RemoteMessageType : std::uint8_t { handshake = 1, sealedPacket = 2 };

/// Who speaks with whom, over what. Every proof, key and packet is bound to it.
struct RemoteSessionIdentity {
    /// This end.
    ControllerRemoteRole role{};
    std::string hostID;
    std::string deviceID;
    std::string connectionID;
    ControllerRemoteChannel channel{};

    /// The parts `before`, the session, and the parts `after`, in one length-prefixed encoding.
    Bytes bind(std::vector<ByteView> before, std::initializer_list<ByteView> after) const {
        if (channel != ControllerRemoteChannel::control)
            before.push_back(asBytes(rawValue(channel)));
        before.insert(before.end(), {asBytes(hostID), asBytes(deviceID), asBytes(connectionID)});
        before.insert(before.end(), after);
        return encodeLengthPrefixedParts(before);
    }
};

struct RemoteSessionKeys {
    struct Direction {
        Bytes key;
        Bytes noncePrefix;
    };

    Direction fromController;
    Direction fromHost;
};

} // namespace velk
