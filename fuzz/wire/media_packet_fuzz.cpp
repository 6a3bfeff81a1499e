#include "wire/media_packet.hpp"
#include "wire/unit_reader.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velk;
    namespace codec = DesktopPreviewMediaPacketCodec;
    constexpr std::size_t versionOffset = 4;

    std::optional<DesktopPreviewMediaPacket> packet;
    try {
        packet = codec::decode({data, size});
    } catch (const DesktopPreviewMediaCodecError&) {
    }
    if (packet) {
        Bytes unit = codec::encode(*packet, data[versionOffset]);
        if (unit.size() != UnitReader::prefixBytes + size ||
            codec::extractPackets(unit) != std::vector{*packet})
            std::abort();
    }

    try {
        Bytes stream(data, data + size);
        codec::extractPackets(stream);
    } catch (const DesktopPreviewMediaCodecError&) {
    }
    return 0;
}
