#include "connectivity/relay/controller_transport.hpp"
#include "support/expectations.hpp"
#include "support/fake_web_sockets.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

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
    std::vector<RemoteRelayConnectionState> states;
    std::vector<std::string> outcomes;
    RemoteControllerByteTransport transport{
        {loop, sockets, store}, {*RelayURL::parse("https://relay.test"), "H", {}}, "phone", Bytes(32, 7)};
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

} // namespace
} // namespace velk
