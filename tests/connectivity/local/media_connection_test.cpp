#include "connectivity/media_connection.hpp"
#include "support/loops.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

/// Keeps every write open until the test completes it.
struct HeldTransport final : ControllerByteTransport {
    std::vector<DesktopPreviewMediaPacket> written;
    std::vector<Completion> unfinished;
    bool isCancelled = false;
    int cancels = 0;

    void start() override {}
    void cancel() override {
        isCancelled = true;
        ++cancels;
    }
    std::string authenticatedIdentity() const override { return "device:phone"; }
    void send(Bytes bytes, Completion completion) override {
        written.push_back(DesktopPreviewMediaPacketCodec::extractPackets(bytes).at(0));
        unfinished.push_back(std::move(completion));
    }
    void finishFirst(std::optional<std::string> failure) {
        auto completion = std::move(unfinished.front());
        unfinished.erase(unfinished.begin());
        completion(failure);
    }
};

struct MediaConnection : testing::Test {
    MediaConnection() {
        connection.onStateChange = [this](const TransportState& state) { states.push_back(state); };
        connection.onFrameDropped = [this] { ++dropped; };
        connection.onDiagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
        connection.onPacket = [this](const DesktopPreviewMediaPacket& packet) { received.push_back(packet); };
        connection.onVideoDelivery = [this](const auto& delivery) {
            deliveries.push_back(delivery);
            reports.push_back("delivery");
        };
        connection.onVideoCapacityAvailable = [this] { reports.push_back("capacity"); };
        connection.start();
    }

    test::ManualLoop loop;
    HeldTransport* transport = new HeldTransport;
    DesktopPreviewMediaConnection connection{loop, std::unique_ptr<ControllerByteTransport>(transport)};
    std::vector<TransportState> states;
    std::vector<std::string> diagnostics;
    std::vector<DesktopPreviewMediaPacket> received;
    std::vector<DesktopPreviewMediaConnection::VideoDelivery> deliveries;
    /// Of access units that left, in order.
    std::vector<std::string> reports;
    int dropped = 0;
};

media_packet::VideoAccessUnit accessUnit(std::uint64_t sequence, std::size_t size = 100) {
    return {{.configurationID = 1,
             .sequence = sequence,
             .durationMicroseconds = 1,
             .isKeyFrame = true,
             .bytes = Bytes(size, 0x65)}};
}

/// An access unit whose encoded form, length included, takes `size` bytes.
media_packet::VideoAccessUnit encodedAccessUnit(std::uint64_t sequence, std::size_t size) {
    const std::size_t overhead = DesktopPreviewMediaPacketCodec::encode(accessUnit(0, 1), 2).size() - 1;
    return accessUnit(sequence, size - overhead);
}

media_packet::Frame still(std::uint64_t sequence) {
    return {.sequence = sequence, .width = 2, .height = 2, .bytes = Bytes(10, 0xFF)};
}

// A failed write is reported, and the owner decides what follows; until then video must keep its room.
TEST_F(MediaConnection, AFailedWriteGivesBackWhatItHeld) {
    connection.mediaProtocolVersion = 2;
    for (std::uint64_t sequence = 0; sequence < 4; ++sequence)
        ASSERT_TRUE(connection.send(accessUnit(sequence)));
    EXPECT_FALSE(connection.send(accessUnit(4)));
    transport->finishFirst("The connection is closed");
    EXPECT_EQ(states.back(), TransportState::failed("The connection is closed"));
    EXPECT_TRUE(reports.empty()) << "A failed write brings no room";
    EXPECT_TRUE(connection.send(accessUnit(5)));
    EXPECT_EQ(dropped, 1);

    connection.mediaProtocolVersion = 1;
    transport->unfinished.clear();
    transport->written.clear();
    ASSERT_TRUE(connection.send(still(1)));
    ASSERT_TRUE(connection.send(still(2)));
    transport->finishFirst("The connection is closed");
    ASSERT_TRUE(connection.send(still(3)));
    ASSERT_EQ(transport->written.size(), 2U) << "The frame that waited went with the failure";
    EXPECT_EQ(std::get<media_packet::Frame>(transport->written.back()).sequence, 3U);
}

TEST_F(MediaConnection, VideoInFlightIsBoundedByItsEncodedBytesToo) {
    connection.mediaProtocolVersion = 2;
    ASSERT_TRUE(connection.send(encodedAccessUnit(0, 450'000)));
    ASSERT_TRUE(connection.send(encodedAccessUnit(1, 450'000)));
    EXPECT_FALSE(connection.send(encodedAccessUnit(2, 148'577)));
    EXPECT_EQ(dropped, 1);
    EXPECT_TRUE(connection.send(encodedAccessUnit(3, 148'576)));

    transport->finishFirst(std::nullopt);
    EXPECT_EQ(reports, (std::vector<std::string>{"delivery", "capacity"}));
    ASSERT_EQ(deliveries.size(), 1U);
    EXPECT_EQ(deliveries[0].byteCount, 450'000U);
    EXPECT_EQ(deliveries[0].framesInFlight, 2U);
    EXPECT_EQ(deliveries[0].bytesInFlight, 598'576U);
    EXPECT_TRUE(connection.send(encodedAccessUnit(4, 450'000)));
}

TEST_F(MediaConnection, PacketsArriveWholeHoweverTheStreamIsCutAndGarbageEndsIt) {
    Bytes stream;
    for (std::uint64_t sequence = 0; sequence < 3; ++sequence)
        append(stream, DesktopPreviewMediaPacketCodec::encode(accessUnit(sequence), 2));
    const std::size_t cut = stream.size() - 3;
    std::function(transport->onReceive)(ByteView(stream).first(cut));
    EXPECT_EQ(received.size(), 2U);
    std::function(transport->onReceive)(ByteView(stream).subspan(cut));
    ASSERT_EQ(received.size(), 3U);
    EXPECT_EQ(received.back(), DesktopPreviewMediaPacket(accessUnit(2)));

    Bytes garbage = DesktopPreviewMediaPacketCodec::encode(media_packet::KeyFrameRequest{}, 2);
    append(garbage, Bytes(8, 0xFF));
    std::function(transport->onReceive)(garbage);
    EXPECT_EQ(states, std::vector{TransportState::failed("packetTooLarge")});
    EXPECT_TRUE(transport->isCancelled);
    std::function(transport->onReceive)(DesktopPreviewMediaPacketCodec::encode(accessUnit(3), 2));
    EXPECT_EQ(received.size(), 3U) << "Nothing of the garbage's chunk, nor after it";
}

// The owner learns of it as of a failed write, but not from inside `send`, and the connection stays open.
TEST_F(MediaConnection, APacketThatCannotBeEncodedIsToldAndNotWritten) {
    const std::pair<std::uint8_t, DesktopPreviewMediaPacket> unencodable[] = {
        {1, media_packet::Status{DesktopPreviewMediaStatus::live, std::string(1025, 'x')}},
        {1, accessUnit(1)},
        {2, still(1)},
        {1, media_packet::KeyFrameRequest{}},
    };
    const std::string descriptions[] = {"messageTooLarge", "frameTooLarge", "unsupportedCodec",
                                        "unsupportedVersion"};
    for (std::size_t index = 0; index < std::size(unencodable); ++index) {
        const auto& [version, packet] = unencodable[index];
        connection.mediaProtocolVersion = version;
        diagnostics.clear();
        states.clear();
        EXPECT_FALSE(connection.send(packet)) << descriptions[index];
        EXPECT_EQ(diagnostics, std::vector{"desktop preview packet rejected: " + descriptions[index]});
        EXPECT_TRUE(states.empty());
        loop.drain();
        EXPECT_EQ(states, std::vector{TransportState::failed(descriptions[index])});
    }
    EXPECT_TRUE(transport->written.empty());
    EXPECT_EQ(dropped, 0);

    connection.mediaProtocolVersion = 2;
    EXPECT_TRUE(connection.send(media_packet::KeyFrameRequest{}));
    EXPECT_EQ(transport->written, std::vector<DesktopPreviewMediaPacket>{media_packet::KeyFrameRequest{}});
    EXPECT_FALSE(transport->isCancelled);
}

// An owner that ends the connection at once must not hear of it as of a failed transport, which has nothing
// left to wait for.
TEST_F(MediaConnection, APacketThatCannotBeEncodedLeavesTheCloseAfterItAlone) {
    EXPECT_FALSE(connection.send(
        media_packet::Status{DesktopPreviewMediaStatus::unavailable, std::string(1025, 'x')}));
    connection.finish(DesktopPreviewFailureReason::captureFailed);
    loop.drain();
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(transport->written, std::vector<DesktopPreviewMediaPacket>{
                                      media_packet::Close{DesktopPreviewFailureReason::captureFailed}});
    EXPECT_FALSE(transport->isCancelled);
    transport->finishFirst(std::nullopt);
    EXPECT_TRUE(transport->isCancelled);
}

TEST_F(MediaConnection, AClosingPacketThatCannotBeEncodedClosesWithoutIt) {
    connection.mediaProtocolVersion = 3;
    connection.finish(DesktopPreviewFailureReason::disconnected);
    EXPECT_TRUE(transport->isCancelled);
    loop.advance(1min);
    EXPECT_TRUE(transport->written.empty());
    EXPECT_TRUE(diagnostics.empty());
}

TEST_F(MediaConnection, AViewerThatTakesNothingForTenSecondsFailsAndOneThatIsSlowStays) {
    connection.mediaProtocolVersion = 2;
    const auto expectMoving = [&] {
        EXPECT_TRUE(states.empty());
        EXPECT_FALSE(transport->isCancelled);
    };
    loop.advance(1min);
    expectMoving();

    // Slow: each write takes nearly the whole time, and two are always under way.
    ASSERT_TRUE(connection.send(accessUnit(0)));
    for (std::uint64_t sequence = 1; sequence < 10; ++sequence) {
        ASSERT_TRUE(connection.send(accessUnit(sequence)));
        loop.advance(9s);
        transport->finishFirst(std::nullopt);
    }
    loop.advance(9s);
    expectMoving();

    // The last write to complete is what counts, not the last one to be handed over.
    ASSERT_TRUE(connection.send(accessUnit(10)));
    loop.advance(1s);
    EXPECT_EQ(states, (std::vector{TransportState::failed("The viewer has stopped taking the stream")}));
    EXPECT_TRUE(transport->isCancelled);
    EXPECT_FALSE(connection.send(accessUnit(11)));
}

TEST(MediaConnectionStop, OnceStoppedItReportsNothingAndLeavesNoTimer) {
    for (const bool finishes : {false, true}) {
        test::ManualLoop loop;
        auto* transport = new HeldTransport;
        DesktopPreviewMediaConnection connection{loop, std::unique_ptr<ControllerByteTransport>(transport)};
        std::vector<TransportState> states;
        connection.onStateChange = [&](const TransportState& state) { states.push_back(state); };
        connection.start();
        if (finishes) {
            connection.finish(DesktopPreviewFailureReason::disconnected);
            transport->finishFirst(std::nullopt);
        } else {
            connection.cancel();
        }
        EXPECT_TRUE(connection.send(media_packet::Status{DesktopPreviewMediaStatus::live}));
        EXPECT_EQ(loop.pendingTimers(), 0U) << finishes;
        loop.advance(1min);
        EXPECT_TRUE(states.empty()) << finishes;
        EXPECT_EQ(transport->cancels, 1) << finishes;
    }
}

} // namespace
} // namespace velk
