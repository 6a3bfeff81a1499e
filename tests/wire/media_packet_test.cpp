#include "base/text.hpp"
#include "support/expectations.hpp"
#include "wire/media_packet.hpp"
#include "wire/unit_reader.hpp"

namespace velk {
namespace {

using namespace media_packet;
using namespace DesktopPreviewMediaPacketCodec;

Bytes unit(std::string_view hexAfterMagic) {
    Bytes packet = toBytes("DTP1");
    append(packet, decodeHex(text::replacing(hexAfterMagic, " ", "")).value());
    return lengthPrefixed(packet);
}

VideoConfiguration configuration(std::vector<Bytes> sets = {{0x67, 0xAA}, {0x68}}) {
    return {{.id = 7, .width = 1280, .height = 720, .parameterSets = std::move(sets)}};
}

VideoAccessUnit accessUnit(Bytes bytes = {0xAB}) {
    return {{7, 2, {1.5}, 3, 1'000'000, true, std::move(bytes)}};
}

TEST(MediaPacket, EveryKindHasItsBytes) {
    const UUID session = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
    const std::tuple<std::uint8_t, DesktopPreviewMediaPacket, const char*> cases[]{
        {2, Hello{session, {1, 2}, 2}, "02 01 00112233445566778899aabbccddeeff 0002 0102"},
        {1, Status{DesktopPreviewMediaStatus::live}, "01 02 02 0000"},
        {2, Status{DesktopPreviewMediaStatus::unavailable, "é"}, "02 02 05 0002 c3a9"},
        {1, Frame{9, {1.5}, 1280, 1, DesktopPreviewCodec::jpeg, {0xFF}},
         "01 03 0000000000000009 3ff8000000000000 00000500 00000001 01 00000001 ff"},
        {1, Close{}, "01 04 00"},
        {1, Close{DesktopPreviewFailureReason::displayUnavailable}, "01 04 05"},
        {2, Close{DesktopPreviewFailureReason::disconnected}, "02 04 07"},
        {2, Close{DesktopPreviewFailureReason::transportFailed}, "02 04 0b"},
        {2, configuration(), "02 05 00000007 00000500 000002d0 04 02 0002 67aa 0001 68"},
        {2, accessUnit(),
         "02 06 00000007 0000000000000002 3ff8000000000000 0000000000000003 000f4240 01 00000001 ab"},
        {2, KeyFrameRequest{}, "02 07"},
    };
    for (const auto& [version, packet, hex] : cases) {
        Bytes bytes = unit(hex);
        EXPECT_EQ(encode(packet, version), bytes) << hex;
        EXPECT_TRUE(extractPackets(bytes) == std::vector{packet}) << hex;
    }
}

TEST(MediaPacket, RefusesToWriteWhatAPeerWouldRefuse) {
    const Bytes largeSet(4096, 0x67);
    const std::tuple<std::uint8_t, DesktopPreviewMediaPacket, const char*> cases[]{
        {3, Close{}, "unsupportedVersion"},
        {2, Hello{.mediaProtocolVersion = 1}, "unsupportedVersion"},
        {1, Hello{.oneUseToken = Bytes(257)}, "tokenTooLarge"},
        {1, Status{.message = std::string(1025, 'x')}, "messageTooLarge"},
        {2, Frame{.width = 1, .height = 1}, "unsupportedCodec"},
        {1, Frame{.width = 1, .height = 1281}, "malformed"},
        {1, Frame{.bytes = Bytes(524'289)}, "frameTooLarge"},
        {1, configuration(), "malformed"},
        {2, configuration({{0x67}, {0x27}}), "malformed"},
        {2, configuration({{0x67}, {0x68}, {}}), "malformed"},
        {2, configuration({largeSet, largeSet, largeSet, largeSet, {0x68}}), "malformed"},
        {1, accessUnit(), "frameTooLarge"},
        {2, accessUnit({}), "frameTooLarge"},
        {2, accessUnit(Bytes(524'288)), "no error"},
        {1, KeyFrameRequest{}, "unsupportedVersion"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(test::failureOf([&] { encode(get<1>(row), get<0>(row)); }), get<2>(row)) << &row - cases;
}

TEST(MediaPacket, NamesWhatIsWrongWithReceivedBytes) {
    const std::pair<const char*, const char*> cases[]{
        {"", "malformed"},
        {"03 04 00", "unsupportedVersion"},
        {"01 08", "malformed"},
        {"01 07", "unsupportedVersion"},
        {"02 03", "unsupportedVersion"},
        {"02 07 00", "malformed"},
        {"01 04 0c", "malformed"},
        {"01 01 00000000000000000000000000000000 0101", "tokenTooLarge"},
        {"01 02 06 0000", "malformed"},
        {"01 02 01 0401", "messageTooLarge"},
        {"01 02 01 0001 ff", "malformed"},
        {"01 03 0000000000000000 7ff0000000000000 00000001 00000001 01 00000000", "malformed"},
        {"01 03 0000000000000000 0000000000000000 00000001 00000001 02", "unsupportedCodec"},
        {"01 03 0000000000000000 0000000000000000 00000001 00000001 01 00080001", "frameTooLarge"},
        {"02 05 00000007 00000500 000002d0 03 02 0001 67 0001 68", "malformed"},
        {"02 06 00000007 0000000000000002 0000000000000000 0000000000000003 00000001 02 00000001 ab",
         "malformed"},
        {"02 06 00000007 0000000000000002 0000000000000000 0000000000000003 00000000 01 00000001 ab",
         "malformed"},
    };
    for (const auto& [hex, error] : cases) {
        Bytes buffer = unit(hex);
        EXPECT_EQ(test::failureOf([&] { extractPackets(buffer); }), error) << hex;
        EXPECT_TRUE(buffer.empty());
    }
}

TEST(MediaPacket, WaitsForAnIncompleteUnitUnlessItIsTooLarge) {
    const Bytes largestPrefix{0x00, 0x08, 0x00, 0x80};
    Bytes buffer = unit("01 04 06");
    append(buffer, unit("02 07"));
    append(buffer, largestPrefix);
    EXPECT_TRUE(
        (extractPackets(buffer) == std::vector<DesktopPreviewMediaPacket>{Close{}, KeyFrameRequest{}}));
    EXPECT_EQ(buffer, largestPrefix);

    ++buffer.back();
    EXPECT_EQ(test::failureOf([&] { extractPackets(buffer); }), "packetTooLarge");
    EXPECT_EQ(buffer.size(), 4U);
}

} // namespace
} // namespace velk
