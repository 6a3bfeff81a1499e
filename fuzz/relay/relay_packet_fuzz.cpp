#include "base/codec.hpp"
#include "connectivity/relay/session/handshake.hpp"
#include "connectivity/relay/session/packet_cipher.hpp"
#include "connectivity/relay/session/session_message.hpp"

#include <cstdlib>

using namespace velk;

// All that a relay, which holds no key, can put before the host. None of it may be accepted.
// (Session messages inside a packet come from a holder of the key, and may be.)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const RemoteSessionIdentity identity{ControllerRemoteRole::host, "h", "d", "c"};
    static const RemoteHandshake handshake(identity, Bytes(32, 1));
    static const auto ephemeral = RemoteHandshake::Ephemeral::generate();
    const RemoteSessionKeys::Direction direction{Bytes(32, 2), Bytes(4)};

    try {
        RemotePacketCipher(identity, {direction, direction}).open({data, size});
        std::abort();
    } catch (const ControllerRemoteError&) {
    }
    try {
        handshake.answer(decodeJson<RemoteHandshakeMessage>(asText({data, size})), ephemeral, Date{});
        std::abort();
    } catch (const Error&) {
    }
    // What a sealed packet holds, as though a key had opened it: the walk before the property-list reader
    // must stop whatever cannot be read cheaply.
    try {
        RemoteSessionMessage::decode({data, size});
    } catch (const Error&) {
    }
    return 0;
}
