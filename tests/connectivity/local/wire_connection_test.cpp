#include "connectivity/wire_connection.hpp"
#include "support/loops.hpp"
#include "wire/frame_codec.hpp"
#include "wire/unit_reader.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

/// Completes each write on the next turn of the loop, and notes what goes through in `events`.
struct RecordingTransport final : ControllerByteTransport {
    EventLoop& loop;
    std::vector<std::string>& events;
    std::vector<ControllerWireEnvelope> sent;
    /// Refuses every send, as a transport does whose queue is full.
    bool refuses = false;

    RecordingTransport(EventLoop& loop, std::vector<std::string>& events) : loop(loop), events(events) {}

    void start() override {}
    void cancel() override { events.emplace_back("cancelled"); }
    std::string authenticatedIdentity() const override { return {}; }
    void send(Bytes bytes, Completion completion) override {
        for (auto& [envelope, frameBytes] : ControllerFrameCodec::decode(bytes)) {
            events.push_back(fmt::format("sent {}", payloadType(envelope.payload)));
            sent.push_back(std::move(envelope));
        }
        loop.post([completion, refused = refuses] {
            completion(refused ? std::optional<std::string>("refused") : std::nullopt);
        });
    }
    void receive(ByteView bytes) { deliver(bytes); }
};

struct WireConnection : testing::Test {
    WireConnection() {
        connection.onStateChange = [this](const TransportState& state) {
            events.push_back("state " + state.reason);
        };
        connection.onEnvelope = [this](const ControllerFrameCodec::Received& received, auto) {
            events.push_back(fmt::format("received {}", payloadType(received.envelope.payload)));
        };
        connection.onDiagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
        connection.start();
    }

    static Bytes frameOf(ControllerWirePayload payload) {
        return ControllerFrameCodec::encode({.messageID = UUID::random(), .payload = std::move(payload)});
    }

    test::ManualLoop loop;
    std::vector<std::string> events;
    std::vector<std::string> diagnostics;
    RecordingTransport* transport = new RecordingTransport(loop, events);
    ControllerWireConnection connection{loop, std::unique_ptr<ControllerByteTransport>(transport)};
};

TEST_F(WireConnection, StampsWhatItSendsAndAFailedEncodingStillTakesANumber) {
    const wire_payload::ClientRefresh refresh{{"mac"}};
    connection.send(refresh);
    const UUID unencodable = UUID::random();
    std::optional<std::string> failure;
    connection.send(wire_payload::RemoteInputGesture{{.translationX = std::nan("")}}, unencodable,
                    std::nullopt, [&](const auto& outcome) { failure = outcome.value_or("none"); });
    connection.setOutboundProtocol(36, 0);
    connection.send(refresh);
    loop.drain();

    ASSERT_EQ(transport->sent.size(), 2U);
    const auto version = [](const ControllerWireEnvelope& envelope) {
        return std::tuple(envelope.protocolMajor, envelope.protocolMinor, envelope.sequence);
    };
    EXPECT_EQ(version(transport->sent[0]), std::tuple(37, 0, 1U));
    EXPECT_EQ(version(transport->sent[1]), std::tuple(36, 0, 3U));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(events.at(1), "state " + *failure);
    const std::string first = transport->sent[0].messageID.string();
    EXPECT_THAT(diagnostics, ElementsAre(fmt::format("send queued id={} bytes={}", first,
                                                     ControllerFrameCodec::encode(transport->sent[0]).size()),
                                         fmt::format("send encoding failed id={} error={}",
                                                     unencodable.string(), *failure),
                                         StartsWith("send queued id="), "send completed id=" + first,
                                         StartsWith("send completed id=")));
}

TEST_F(WireConnection, AnswersAPingBeforeHandingItOnAndEndsOnAFrameThatDoesNotDecode) {
    const UUID ping = UUID::random();
    Bytes bytes = frameOf(wire_payload::Ping{ping});
    append(bytes, frameOf(wire_payload::ClientCatalogRequest{}));
    const Bytes last = frameOf(wire_payload::ClientCatalogRequest{});
    append(bytes, ByteView(last).first(last.size() / 2));
    transport->receive(bytes);
    EXPECT_THAT(events, ElementsAre("sent pong", "received ping", "received clientCatalogRequest"));
    EXPECT_EQ(std::get<wire_payload::Pong>(transport->sent.at(0).payload).body, ping);
    EXPECT_EQ(std::ranges::count(diagnostics, "received frames=2"), 1);

    events.clear();
    Bytes rest(last.begin() + static_cast<std::ptrdiff_t>(last.size() / 2), last.end());
    append(rest, lengthPrefixed(asBytes(std::string_view("{"))));
    transport->receive(rest);
    ASSERT_THAT(events, ElementsAre(StartsWith("state "), "cancelled"));
    EXPECT_EQ(diagnostics.back(), "receive decode failed error=" + events[0].substr(6));
}

TEST_F(WireConnection, HandlesAReadOfManyFramesASliceATurnAndNothingMoreOnceASendIsRefused) {
    constexpr std::size_t slice = ControllerWireLimits::framesPerTurn;
    Bytes bytes;
    for (std::size_t index = 0; index < 3 * slice + 1; ++index)
        append(bytes, frameOf(wire_payload::ClientRefresh{{fmt::format("{}", index)}}));
    std::vector<std::string> received;
    connection.onEnvelope = [&](const ControllerFrameCodec::Received& envelope, auto) {
        received.push_back(std::get<wire_payload::ClientRefresh>(envelope.envelope.payload).body.rawValue);
    };
    transport->receive(bytes);
    EXPECT_EQ(received.size(), slice);
    // What arrives meanwhile waits behind the rest.
    transport->receive(frameOf(wire_payload::ClientRefresh{{"late"}}));
    EXPECT_EQ(received.size(), slice);
    loop.drain();
    ASSERT_EQ(received.size(), 3 * slice + 2);
    EXPECT_EQ(received[slice], fmt::format("{}", slice));
    EXPECT_EQ(received.back(), "late");

    // The refusal of the first slice's answers comes on the next turn, before the next slice.
    received.clear();
    transport->refuses = true;
    bytes.clear();
    for (std::size_t index = 0; index < 3 * slice; ++index)
        append(bytes, frameOf(wire_payload::Ping{UUID::random()}));
    connection.onEnvelope = [&](const auto&, auto) { received.emplace_back("ping"); };
    transport->receive(bytes);
    loop.drain();
    EXPECT_EQ(received.size(), slice);
    transport->receive(frameOf(wire_payload::Ping{UUID::random()}));
    loop.drain();
    EXPECT_EQ(received.size(), slice);
}

TEST_F(WireConnection, FailsAPeerThatKeepsMoreThanTwoLargestFramesAheadOfWhatIsHandled) {
    Bytes slice;
    for (std::size_t index = 0; index <= ControllerWireLimits::framesPerTurn; ++index)
        append(slice, frameOf(wire_payload::ClientCatalogRequest{}));
    transport->receive(slice);
    const std::size_t unhandled = frameOf(wire_payload::ClientCatalogRequest{}).size();
    transport->receive(Bytes(ControllerWireLimits::maximumUnhandledBytes - unhandled, 0));
    EXPECT_EQ(std::ranges::count(events, "cancelled"), 0);
    transport->receive(Bytes{0});
    EXPECT_EQ(std::ranges::count(events, "cancelled"), 1);
}

} // namespace
} // namespace velk
