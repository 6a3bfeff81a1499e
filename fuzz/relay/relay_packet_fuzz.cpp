#include "base/codec.hpp"
#include "connectivity/relay/session/handshake.hpp"
#include "connectivity/relay/session/packet_cipher.hpp"

#include <cstdlib>

using namespace velk;

// All that a relay, which holds no key, can put before the host. None of it may be accepted.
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
    return 0;
}
