#include "connectivity/relay/controller_transport.hpp"
#include "support/expectations.hpp"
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

/// A controller that has connected, and has one frame waiting.
struct Controller {
    Controller() {
        transport.onRelayState = [this](const auto& state) { states.push_back(state); };
        transport.start();
        transport.send({1}, [this](const auto& failure) { outcomes.push_back(failure.value_or("sent")); });
        loop.drain();
    }
    void hear(std::string message) {
        sockets.tell(url, std::move(message));
        loop.drain();
    }

    test::ScratchFolder folder;
    test::ManualLoop loop;
    test::FakeWebSockets sockets;
    RemoteReassemblyStore store{loop, folder.path()};
    RemoteAnsweredHellos answered;
    std::vector<RemoteRelayConnectionState> states;
    std::vector<std::string> outcomes;
    RemoteControllerByteTransport transport{{loop, sockets, store, answered},
                                            {*RelayURL::parse("https://relay.test"), "H", {}},
                                            "phone",
                                            Bytes(32, 7)};
};

/// A controller that notes every callback in one list, and the host's end of its session behind the relay,
/// which the test plays.
struct Conversation {
    explicit Conversation(std::string cancelAt) : cancelAt(std::move(cancelAt)) {
        transport.onRelayState = [this](const RemoteRelayConnectionState& state) {
            static const std::map<Phase, std::string> names{{Phase::failed, "failed"},
                                                            {Phase::connecting, "connecting"},
                                                            {Phase::authenticated, "authenticated"},
                                                            {Phase::waitingForHost, "waitingForHost"},
                                                            {Phase::connected, "connected"},
                                                            {Phase::stopped, "stopped"}};
            note(names.at(state.phase));
        };
        transport.onStateChange = [this](const TransportState& state) {
            static const std::map<TransportState::Phase, std::string> names{
                {TransportState::Phase::setup, "setup"},
                {TransportState::Phase::waiting, "waiting"},
                {TransportState::Phase::ready, "ready"},
                {TransportState::Phase::failed, "failed"},
                {TransportState::Phase::cancelled, "cancelled"}};
            note(names.at(state.phase));
        };
        transport.onReceive = [this](ByteView) { note("received"); };
        host.start();
        host.send({5}, nullptr);
    }

    void note(std::string event) {
        log.push_back(event);
        if (event == cancelAt)
            transport.cancel();
    }
    void hear(std::string message) {
        if (sockets.open.contains(url))
            sockets.tell(url, std::move(message));
        relay();
    }
    /// Carries the session's messages both ways until both ends are quiet.
    void relay() {
        for (loop.drain(); sockets.open.contains(url) && forwarded < sockets.open.at(url)->sent.size();
             loop.drain())
            host.receiveRelayMessage(std::get<Bytes>(sockets.open.at(url)->sent.at(forwarded++)));
    }

    test::ScratchFolder folder;
    test::ManualLoop loop;
    test::FakeWebSockets sockets;
    RemoteReassemblyStore store{loop, folder.path()};
    RemoteAnsweredHellos answered;
    std::string cancelAt;
    std::vector<std::string> log;
    std::vector<std::string> outcomes;
    /// Past the hello.
    std::size_t forwarded = 1;
    RemoteControllerByteTransport transport{{loop, sockets, store, answered},
                                            {*RelayURL::parse("https://relay.test"), "H", {}},
                                            "phone",
                                            Bytes(32, 7)};
    RemoteEncryptedByteTransport host{loop,
                                      store,
                                      answered,
                                      {ControllerRemoteRole::host, "H", "phone", "c1", {}},
                                      Bytes(32, 7),
                                      [this](Bytes message) {
                                          if (sockets.open.contains(url))
                                              sockets.tell(url, std::move(message));
                                      }};
};

TEST(RelayController, WaitsForTheHostAndBeginsOneSession) {
    Controller phone;
    phone.hear(R"({"type":"ready","connectionID":"c1"})");
    EXPECT_EQ(phone.states.back().phase, Phase::waitingForHost);
    phone.hear(R"({"type":"peerConnected","connectionID":"c1"})");
    phone.hear(R"({"type":"peerConnected","connectionID":"c2"})");
    EXPECT_EQ(phone.sockets.open.at(url)->sent.size(), 2U) << "The relay's hello, and the session's";

    phone.transport.cancel();
    phone.loop.drain();
    EXPECT_EQ(phone.states.back().phase, Phase::stopped);
    EXPECT_THAT(phone.outcomes, ElementsAre("Remote connection is unavailable"));
}

TEST(RelayController, ARefusalClosesTheSocketAndAnswersWhatWaited) {
    using enum HostRemoteFailure;
    const std::tuple<const char*, HostRemoteFailure, const char*> refusals[]{
        {R"({"type":"error","code":"authentication_failed"})", authenticationFailed,
         "Remote authentication failed"},
        {R"({"type":"error","code":"remote_disabled"})", revoked, "Remote access was revoked"},
        {R"({"type":"error","code":"host_offline"})", hostOffline,
         "The Host is not connected to Remote Faroam"},
        {R"({"type":"error"})", relayUnavailable, "Remote connection is unavailable"},
        {R"({"type":"ready"})", relayUnavailable, "Remote handshake is invalid"},
    };
    for (const auto& [message, failure, sentence] : refusals) {
        SCOPED_TRACE(message);
        Controller phone;
        phone.hear(message);
        phone.transport.cancel();
        EXPECT_EQ(phone.states.back(), RemoteRelayConnectionState::failed(failure));
        EXPECT_THAT(phone.outcomes, ElementsAre(sentence));
        EXPECT_TRUE(phone.sockets.open.empty());
    }
}

TEST(RelayController, ACancelFromAnyCallbackEndsItCleanly) {
    const std::tuple<const char*, bool, std::vector<std::string>> cases[]{
        {"connecting", true, {"connecting"}},
        {"authenticated", true, {"connecting", "authenticated"}},
        {"authenticated", false, {"connecting", "authenticated"}},
        {"waitingForHost", false, {"connecting", "authenticated", "waitingForHost"}},
        {"setup", false, {"connecting", "authenticated", "waitingForHost", "setup"}},
        {"connected", true, {"connecting", "authenticated", "setup", "connected"}},
        {"ready", true, {"connecting", "authenticated", "setup", "connected", "ready"}},
        {"received", true, {"connecting", "authenticated", "setup", "connected", "ready", "received"}},
    };
    for (const auto& [cancelAt, isHostOnline, before] : cases) {
        SCOPED_TRACE(testing::Message() << cancelAt << (isHostOnline ? ", host online" : ""));
        Conversation phone(cancelAt);
        phone.transport.start();
        phone.transport.send(
            {1}, [&](const auto& failure) { phone.outcomes.push_back(failure.value_or("sent")); });
        phone.relay();
        phone.hear(fmt::format(R"({{"type":"ready","connectionID":"c1","hostOnline":{}}})", isHostOnline));
        phone.hear(R"({"type":"peerConnected","connectionID":"c1"})");
        phone.loop.advance(1s);
        phone.relay();

        std::vector<std::string> expected = before;
        expected.insert(expected.end(), {"stopped", "cancelled"});
        EXPECT_EQ(phone.log, expected);
        EXPECT_EQ(phone.outcomes.size(), 1U) << "the frame that waited is answered once";
        EXPECT_TRUE(phone.sockets.open.empty());
    }
}

TEST(RelayController, WithoutAnAddressItFailsBeforeItConnects) {
    test::ScratchFolder folder;
    test::ManualLoop loop;
    test::FakeWebSockets sockets;
    RemoteReassemblyStore store{loop, folder.path()};
    RemoteAnsweredHellos answered;
    RemoteControllerByteTransport transport{{loop, sockets, store, answered},
                                            {*RelayURL::parse("https://relay.test"), "..", {}},
                                            "phone",
                                            Bytes(32, 7)};
    std::vector<RemoteRelayConnectionState> states;
    std::string failure;
    transport.onRelayState = [&](const auto& state) { states.push_back(state); };
    transport.onStateChange = [&](const TransportState& state) { failure = state.reason; };
    transport.start();
    loop.drain();
    EXPECT_THAT(states, ElementsAre(RemoteRelayConnectionState::failed(HostRemoteFailure::relayUnavailable)));
    EXPECT_EQ(failure, "Remote connection is unavailable");
}

} // namespace
} // namespace velk
