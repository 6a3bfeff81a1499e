#include "connectivity/relay/host_relay_connection.hpp"
#include "connectivity/relay/session/encrypted_transport.hpp"
#include "support/fake_web_sockets.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk {
namespace {

using testing::ElementsAre;
using Phase = RemoteRelayConnectionState::Phase;

const std::string url = "wss://relay.test/v1/relay/H";
const std::string lowercaseID = "0000000a-0000-0000-0000-00000000000b";

/// A host connected to the relay, which the test plays.
struct Host {
    /// It stops itself when it reports that phase.
    explicit Host(std::optional<Phase> stopAt = std::nullopt) : stopAt(stopAt) { loop.drain(); }

    void hear(WebSocket::Message message) {
        sockets.tell(url, std::move(message));
        loop.drain();
    }
    void announce(const std::string& connectionID, const std::string& deviceID) {
        hear(fmt::format(R"({{"type":"peerConnected","connectionID":"{}","deviceID":"{}"}})", connectionID,
                         deviceID));
    }
    /// Binary, addressed to the connection with this id.
    static Bytes addressed(std::string_view connectionID, std::uint8_t payload) {
        const UUID address = *UUID::parse(connectionID);
        Bytes message(address.bytes.begin(), address.bytes.end());
        message.push_back(payload);
        return message;
    }
    /// Starts the session and notes how it ends.
    std::string& watch(ControllerByteTransport& session) {
        std::string& ending = endings.emplace_back();
        session.onStateChange = [&ending](const TransportState& state) { ending = state.reason; };
        session.start();
        loop.drain();
        return ending;
    }

    test::ScratchFolder folder;
    test::ManualLoop loop;
    test::FakeWebSockets sockets;
    RemoteReassemblyStore store{loop, folder.path()};
    RemoteAnsweredHellos answered;
    std::vector<RemoteRelayConnectionState> states;
    std::vector<std::string> controllers;
    std::vector<std::unique_ptr<ControllerByteTransport>> sessions;
    std::vector<std::size_t> counts;
    std::deque<std::string> endings;
    std::optional<Phase> stopAt;
    std::optional<std::size_t> stopAtCount;
    bool stopInLookUp = false;
    std::size_t lookUps = 0;
    RemoteHostRelayConnection connection{
        {loop, sockets, store, answered},
        {*RelayURL::parse("https://relay.test"), "H", {}},
        Bytes(32, 9),
        {.credential = [this](const std::string& deviceID) -> std::optional<Bytes> {
             ++lookUps;
             if (stopInLookUp)
                 connection.stop();
             return deviceID == "phone" ? std::optional(Bytes(32, 7)) : std::nullopt;
         },
         .onStateChange =
             [this](const RemoteRelayConnectionState& state) {
                 states.push_back(state);
                 if (state.phase == stopAt)
                     connection.stop();
             },
         .onControllerTransport =
             [this](const std::string& deviceID, auto session) {
                 controllers.push_back(deviceID);
                 sessions.push_back(std::move(session));
             },
         .onConnectedControllerCount =
             [this](std::size_t count) {
                 counts.push_back(count);
                 if (count == stopAtCount)
                     connection.stop();
             }}};
};

TEST(RelayHost, OpensASessionForEachPairedControllerAndAddressesItByItsLowercaseID) {
    Host host;
    host.hear(R"({"type":"ready"})");
    host.announce("c-stranger", "stranger");
    host.announce(lowercaseID, "phone");
    host.announce(lowercaseID, "phone");
    host.announce("0000000A-0000-0000-0000-00000000000C", "phone");
    ASSERT_THAT(host.controllers, ElementsAre("phone", "phone"))
        << "None for a stranger, and one for each connection";

    // A payload of one byte that no session accepts, so that the session which receives it says so.
    std::string& first = host.watch(*host.sessions[0]);
    std::string& uppercase = host.watch(*host.sessions[1]);
    host.hear(Host::addressed(lowercaseID, 3));
    EXPECT_EQ(first, "Remote handshake is invalid");
    host.hear(Host::addressed("0000000A-0000-0000-0000-00000000000C", 3));
    EXPECT_EQ(uppercase, "");

    host.hear(R"({"type":"peerDisconnected","connectionID":"gone"})");
    EXPECT_EQ(host.counts.back(), 0U);
    EXPECT_THAT(host.states, ElementsAre(RemoteRelayConnectionState{Phase::connecting},
                                         RemoteRelayConnectionState{Phase::authenticated}));
}

TEST(RelayHost, AHelloReplayedIntoAConnectionAnnouncedAgainIsNotAnswered) {
    Host host;
    host.hear(R"({"type":"ready"})");
    Bytes hello = Host::addressed(lowercaseID, 0);
    hello.pop_back();
    RemoteEncryptedByteTransport phone{
        host.loop,     host.store,
        host.answered, {ControllerRemoteRole::controller, "H", "phone", lowercaseID, {}},
        Bytes(32, 7),  [&](const Bytes& message) { append(hello, message); }};
    phone.start();
    host.loop.drain();

    for (int round = 0; round < 3; ++round) {
        host.announce(lowercaseID, "phone");
        host.watch(*host.sessions.back());
        host.hear(hello);
        host.hear(fmt::format(R"({{"type":"peerDisconnected","connectionID":"{}"}})", lowercaseID));
    }
    const auto& sent = host.sockets.open.at(url)->sent;
    EXPECT_EQ(std::ranges::count_if(sent, [](const auto& message) { return message.index() == 1; }), 1);
    EXPECT_EQ(std::ranges::count(host.counts, 1U), 1);
}

TEST(RelayHost, AFloodOfAnnouncementsCostsLittleAndLetsTheLoopHaveItsTurns) {
    constexpr std::size_t waiting = RemoteHostRelayConnection::maximumWaitingPerController;
    Host host;
    host.hear(R"({"type":"ready"})");
    constexpr int flood = 1000;
    for (int index = 0; index < flood; ++index)
        host.sockets.tell(
            url,
            fmt::format(
                R"({{"type":"peerConnected","connectionID":"00000000-0000-0000-0000-{:012}","deviceID":"phone"}})",
                index));
    std::optional<std::size_t> leftAtTheLoopsTurn;
    host.loop.post([&] { leftAtTheLoopsTurn = host.sockets.open.at(url)->incoming.size(); });
    host.loop.drain();
    EXPECT_GT(leftAtTheLoopsTurn.value(), flood - 2 * RemoteHostRelayConnection::messagesPerTurn);
    EXPECT_EQ(host.controllers.size(), waiting);
    EXPECT_EQ(host.lookUps, waiting) << "The rest were dropped before any look-up";

    // Once one of them has ended, the next is let in.
    host.sessions.at(0)->cancel();
    host.loop.drain();
    host.announce("00000000-0000-0000-0001-000000000000", "phone");
    host.announce("00000000-0000-0000-0002-000000000000", "phone");
    EXPECT_EQ(host.controllers.size(), waiting + 1);
}

TEST(RelayHost, AnyRelayErrorOrShortMessageEndsTheConnection) {
    const WebSocket::Message endings[]{
        std::string(R"({"type":"error","code":"host_offline"})"),
        std::string(R"({"connectionID":"c1"})"),
        Bytes(16, 0),
    };
    for (const WebSocket::Message& ending : endings) {
        Host host;
        host.hear(ending);
        EXPECT_EQ(host.states.back(),
                  RemoteRelayConnectionState::failed(HostRemoteFailure::relayUnavailable));
    }
}

TEST(RelayHost, WithoutAUsableAddressItOnlyFails) {
    for (const char* hostID : {"", ".", ".."}) {
        SCOPED_TRACE(hostID);
        test::ScratchFolder folder;
        test::ManualLoop loop;
        test::FakeWebSockets sockets;
        RemoteReassemblyStore store{loop, folder.path()};
        RemoteAnsweredHellos answered;
        std::vector<RemoteRelayConnectionState> states;
        RemoteHostRelayConnection connection{
            {loop, sockets, store, answered},
            {*RelayURL::parse("https://relay.test"), hostID, {}},
            Bytes(32, 9),
            {.credential = [](const std::string&) { return std::optional<Bytes>(); },
             .onStateChange = [&](const RemoteRelayConnectionState& state) { states.push_back(state); },
             .onControllerTransport = [](const std::string&, auto) {},
             .onConnectedControllerCount = [](std::size_t) {}}};
        loop.drain();
        EXPECT_THAT(states,
                    ElementsAre(RemoteRelayConnectionState::failed(HostRemoteFailure::relayUnavailable)));
        EXPECT_TRUE(sockets.open.empty());
    }
}

TEST(RelayHost, StoppingEndsEverySessionAndIsTheLastWord) {
    Host host;
    host.hear(R"({"type":"ready"})");
    host.announce(lowercaseID, "phone");
    std::vector<TransportState::Phase> session;
    host.sessions.at(0)->onStateChange = [&](const TransportState& state) { session.push_back(state.phase); };
    host.sessions.at(0)->start();
    host.loop.drain();

    host.connection.stop();
    host.connection.stop();
    host.loop.drain();
    EXPECT_TRUE(host.sockets.open.empty());
    EXPECT_THAT(session, ElementsAre(TransportState::Phase::setup, TransportState::Phase::cancelled));
    EXPECT_THAT(host.states, ElementsAre(RemoteRelayConnectionState{Phase::connecting},
                                         RemoteRelayConnectionState{Phase::authenticated},
                                         RemoteRelayConnectionState{Phase::stopped}));
}

TEST(RelayHost, ACallbackMayStopIt) {
    const RemoteRelayConnectionState story[]{
        {Phase::connecting},
        {Phase::authenticated},
        RemoteRelayConnectionState::failed(HostRemoteFailure::relayUnavailable),
    };
    for (std::size_t told = 1; told <= std::size(story); ++told) {
        SCOPED_TRACE(told);
        Host host(story[told - 1].phase);
        for (const char* message : {R"({"type":"ready"})", R"({"type":"error"})"})
            if (host.sockets.open.contains(url))
                host.hear(message);

        std::vector<RemoteRelayConnectionState> expected(story, story + told);
        expected.push_back({Phase::stopped});
        EXPECT_EQ(host.states, expected);
        EXPECT_TRUE(host.sockets.open.empty());
    }
}

TEST(RelayHost, ACredentialLookUpMayStopIt) {
    for (const bool isAnnounced : {false, true}) {
        SCOPED_TRACE(isAnnounced);
        Host host;
        host.hear(R"({"type":"ready"})");
        if (isAnnounced)
            host.announce(lowercaseID, "phone");
        host.stopInLookUp = true;
        // A message for a session that has not finished its handshake looks its controller up again.
        isAnnounced ? host.hear(Host::addressed(lowercaseID, 1)) : host.announce(lowercaseID, "phone");
        EXPECT_EQ(host.controllers.size(), isAnnounced ? 1U : 0U);
        EXPECT_EQ(host.states.back(), RemoteRelayConnectionState{Phase::stopped});
        EXPECT_TRUE(host.sockets.open.empty());
    }
}

TEST(RelayHost, AStopAsASessionBecomesReadyEndsThatSessionForGood) {
    Host host;
    host.stopAtCount = 1;
    host.hear(R"({"type":"ready"})");
    host.announce(lowercaseID, "phone");
    ControllerByteTransport& session = *host.sessions.at(0);
    std::vector<TransportState::Phase> phases;
    session.onStateChange = [&](const TransportState& state) { phases.push_back(state.phase); };
    session.start();
    RemoteEncryptedByteTransport phone{host.loop,
                                       host.store,
                                       host.answered,
                                       {ControllerRemoteRole::controller, "H", "phone", lowercaseID, {}},
                                       Bytes(32, 7),
                                       [&](Bytes message) {
                                           Bytes addressed = Host::addressed(lowercaseID, 0);
                                           addressed.pop_back();
                                           append(addressed, message);
                                           host.sockets.tell(url, std::move(addressed));
                                       }};
    phone.start();
    host.loop.drain();
    ASSERT_EQ(host.states.back(), RemoteRelayConnectionState{Phase::stopped});

    std::vector<std::string> outcomes;
    session.send({1}, [&](const auto& failure) { outcomes.push_back(failure.value_or("sent")); });
    host.loop.drain();
    EXPECT_THAT(outcomes, ElementsAre("Remote connection is unavailable"));
    EXPECT_EQ(phases.back(), TransportState::Phase::cancelled);
}

} // namespace
} // namespace velk
