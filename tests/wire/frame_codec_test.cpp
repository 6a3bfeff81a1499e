#include "support/expectations.hpp"
#include "wire/frame_codec.hpp"
#include "wire/media_packet.hpp"
#include "wire/unit_reader.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <unordered_set>

namespace velk {
namespace {

using ControllerFrameCodec::decode;
using ControllerFrameCodec::encode;

ControllerWireEnvelope refresh(std::uint64_t sequence, std::string client = "a/b") {
    return {
        .sentAt = {1.5}, .sequence = sequence, .payload = wire_payload::ClientRefresh{{std::move(client)}}};
}

TEST(FrameCodec, WritesALengthAndSortedCompactJson) {
    Bytes expected{0, 0, 0, 167};
    append(expected, asBytes(R"({"messageID":"00000000-0000-0000-0000-000000000000",)"
                             R"("payload":{"body":"a\/b","type":"clientRefresh"},)"
                             R"("protocolMajor":37,"protocolMinor":0,"sentAt":1500,"sequence":123})"));
    EXPECT_EQ(asText(encode(refresh(123))), asText(expected));
}

TEST(FrameCodec, TheClientConfigurationKeepsTheOrderOfItsKeys) {
    const Bytes frame = encode({.payload = wire_payload::ClientConfiguration{{8, {ClientID::mac}, {}, 2}}});
    EXPECT_THAT(std::string(asText(frame)),
                testing::HasSubstr(R"("body":{"version":8,"orderedClients":["mac"],"enabledClients":[],)"
                                   R"("revision":2},"type":"clientConfiguration")"));
}

TEST(FrameCodec, AStateSharedByItsBroadcastAndItsResultIsTheSameTextInBoth) {
    ClientStateSnapshot state{.clientID = ClientID::mac,
                              .servicePhase = ClientServicePhase::ready,
                              .detail = "1/2",
                              .behaviorStates = {{"mac.mute", {.behaviorID = "mac.mute", .isActive = true}}},
                              .sequence = 4};
    state.encodingCache.share();
    const std::string text = R"({"behaviorStates":{"mac.mute":{"behaviorID":"mac.mute","isActive":true,)"
                             R"("isAvailable":true,"options":[]}},"clientID":"mac","detail":"1\/2",)"
                             R"("mappingRevision":0,"resources":[],"sequence":4,"servicePhase":"ready"})";
    const auto frameOf = [](ControllerWirePayload payload) {
        const Bytes frame = encode({.sentAt = {1.5}, .sequence = 1, .payload = std::move(payload)});
        return std::string(asText(frame));
    };
    for (int time = 0; time < 2; ++time) {
        EXPECT_THAT(frameOf(wire_payload::ClientState{state}), testing::HasSubstr(R"("body":)" + text + ","));
        EXPECT_THAT(frameOf(wire_payload::ClientActionResult{{.success = true, .resultingState = state}}),
                    testing::HasSubstr(R"("resultingState":)" + text + ","));
    }

    ClientStateSnapshot changed = state;
    changed.sequence = 5;
#ifndef NDEBUG
    EXPECT_THROW(frameOf(wire_payload::ClientState{changed}), std::logic_error);
#endif
    changed.encodingCache.forget();
    EXPECT_THAT(frameOf(wire_payload::ClientState{changed}), testing::HasSubstr(R"("sequence":5,)"));
}

TEST(FrameCodec, ReassemblesFramesHoweverTheStreamIsCutAndSaysHowLargeEachWas) {
    std::vector sent{refresh(1), refresh(2), refresh(3)};
    sent[1].traceContext = ObservabilityTraceContext{.traceID = UUID::random(), .clientID = "codex"};
    Bytes stream;
    std::vector<std::size_t> frameSizes;
    for (const auto& envelope : sent) {
        frameSizes.push_back(encode(envelope).size());
        append(stream, encode(envelope));
    }

    for (const std::size_t readSize : {1, 3, 200, 10'000}) {
        Bytes buffer;
        std::vector<ControllerWireEnvelope> received;
        std::vector<std::size_t> receivedSizes;
        for (std::size_t offset = 0; offset < stream.size(); offset += readSize) {
            append(buffer, ByteView(stream).subspan(offset, std::min(readSize, stream.size() - offset)));
            for (auto& [envelope, frameBytes] : decode(buffer)) {
                received.push_back(std::move(envelope));
                receivedSizes.push_back(frameBytes);
            }
        }
        EXPECT_TRUE(received == sent && buffer.empty()) << readSize;
        EXPECT_EQ(receivedSizes, frameSizes) << readSize;
    }
}

TEST(FrameCodec, ABadFrameFailsTheCallAndStaysAtTheFront) {
    for (const Bytes& bad : {Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 2, '{', '}'}, Bytes{0x02, 0x80, 0x00, 0x01}}) {
        Bytes buffer = encode(refresh(1));
        append(buffer, bad);
        EXPECT_THROW(decode(buffer), Error);
        EXPECT_EQ(buffer, bad);
    }
}

TEST(FrameCodec, TheLimitHoldsBothWays) {
    using ControllerWireLimits::maximumFrameBodyBytes;
    const auto announcing = [](std::size_t length) {
        Bytes prefix;
        appendBigEndian(prefix, static_cast<std::uint32_t>(length));
        return prefix;
    };
    Bytes atLimit = announcing(maximumFrameBodyBytes);
    EXPECT_TRUE(decode(atLimit).empty());
    Bytes beyond = announcing(maximumFrameBodyBytes + 1);
    EXPECT_THROW(decode(beyond), ControllerFrameError);

    const std::size_t largest = UnitReader::prefixBytes + maximumFrameBodyBytes;
    const std::size_t room = largest - encode(refresh(1, "")).size();
    EXPECT_EQ(encode(refresh(1, std::string(room, 'x'))).size(), largest);
    EXPECT_THROW(encode(refresh(1, std::string(room + 1, 'x'))), ControllerFrameError);
}

TEST(FrameCodec, ErrorsAreEqualAndHashedByTheirCases) {
    using Media = DesktopPreviewMediaCodecError;
    using enum DesktopPreviewMediaCodecErrorCode;
    const std::unordered_set<Media> media{Media(malformed), Media(malformed, "other words"),
                                          Media(frameTooLarge)};
    EXPECT_EQ(media.size(), 2U);
    EXPECT_NE(Media(malformed), Media(frameTooLarge));
    const ControllerFrameError tooLarge(ControllerFrameErrorCode::frameTooLarge);
    EXPECT_EQ((std::unordered_set{tooLarge, tooLarge}.size()), 1U);
    EXPECT_EQ(tooLarge, ControllerFrameError(ControllerFrameErrorCode::frameTooLarge));
}

TEST(FrameCodec, TheBodyOfAnUnknownKindIsNotBuilt) {
    std::string zeros = "[0";
    for (std::size_t index = 0; index < JsonLimits::maximumValues; ++index)
        zeros += ",0";
    zeros += "]";
    const auto frame = [&](std::string_view type) {
        const std::string body = R"({"messageID":"0000000A-0000-0000-0000-00000000000B","payload":{"body":)" +
                                 zeros + R"(,"type":")" + std::string(type) +
                                 R"("},"protocolMajor":37,"protocolMinor":0,"sentAt":1500,"sequence":1})";
        Bytes buffer;
        appendBigEndian(buffer, static_cast<std::uint32_t>(body.size()));
        append(buffer, asBytes(body));
        return buffer;
    };
    Bytes unknown = frame("later");
    const auto envelopes = decode(unknown);
    ASSERT_EQ(envelopes.size(), 1U);
    EXPECT_EQ(envelopes[0].envelope.payload, ControllerWirePayload{wire_payload::Unknown{"later"}});

    Bytes known = frame("clientAction");
    EXPECT_EQ(test::failureOf([&] { decode(known); }),
              fmt::format("The JSON holds more than {} values", JsonLimits::maximumValues));
}

} // namespace
} // namespace velk
