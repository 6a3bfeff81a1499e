#include "VELK_Zarn_Host/remote/remote_manager.hpp"
#include "connectivity/relay/session/encrypted_transport.hpp"
#include "support/expectations.hpp"
#include "support/fake_web_sockets.hpp"
#include "support/http/recording_http_client.hpp"
#include "support/memory_keychain.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

const std::string registration = "PUT https://relay.test/v1/hosts/H";
const std::string deletion = "DELETE https://relay.test/v1/hosts/H";
const std::string control = "wss://relay.test/v1/relay/H";
const std::string preview = control + "/desktop-preview";
const std::string connectionID = "0a000000-0000-4000-8000-00000000000b";

struct RemoteManager : testing::Test {
    explicit RemoteManager(std::string relayURL = "https://relay.test/")
        : context(Json::Object{{"VELKRemoteRelayURL", std::move(relayURL)}}) {}

    HostRemoteManager::Host host() {
        return {.id = "H",
                .pairingCredential =
                    [this](const std::string& id) {
                        return paired.contains(id) ? std::optional(paired[id]) : std::nullopt;
                    },
                .provisionableControllerIDs = [this] { return connectedLocally; },
                .onControllerTransport =
                    [this](auto transport) { sessions.emplace_back(std::move(transport))->start(); },
                .onDesktopPreviewTransport = [](auto) {},
                .onConfigurationChange = [this](const auto& changed) { configurations.push_back(changed); }};
    }

    void settle() { context.loop.advance(100ms); }
    void tell(const std::string& channel, WebSocket::Message message) {
        sockets.tell(channel, std::move(message));
        context.loop.drain();
    }
    void goOnline() {
        manager.setEnabled(true);
        settle();
        tell(control, R"({"type":"ready"})");
    }
    void announce(std::string_view type) {
        tell(control,
             fmt::format(R"({{"type":"{}","connectionID":"{}","deviceID":"phone"}})", type, connectionID));
    }
    void shakeHands(const Bytes& credential) {
        RemoteReassemblyStore store(context.loop, context.paths.temporary);
        RemoteAnsweredHellos answered;
        const UUID address = UUID::parse(connectionID).value();
        Bytes hello(address.bytes.begin(), address.bytes.end());
        RemoteEncryptedByteTransport(
            context.loop, store, answered,
            {ControllerRemoteRole::controller, "H", "phone", connectionID, ControllerRemoteChannel::control},
            credential, [&](const Bytes& message) { append(hello, message); })
            .start();
        tell(control, hello);
    }

    test::TestContext<> context;
    test::MemoryKeychain keychain;
    test::RecordingHTTPClient http;
    test::FakeWebSockets sockets;
    std::map<std::string, Bytes> paired{{"phone", Bytes(32, 7)}};
    std::vector<std::string> connectedLocally;
    std::vector<ControllerRemoteConfiguration> configurations;
    std::vector<std::unique_ptr<ControllerByteTransport>> sessions;
    HostRemoteManager manager{context, {keychain, http, sockets}, host()};
};

TEST_F(RemoteManager, TheSwitchRegistersProvisionsAndTakesItAllBack) {
    keychain.items["remote.owner.H"] = {0xFB, 0xFF};
    paired[".."] = Bytes(32, 1);
    paired["short"] = Bytes(31, 1);
    connectedLocally = {"..", "short", "stranger", "phone"};
    // Each new value, and what was stored when it was told.
    std::vector<std::pair<bool, Json>> switches;
    manager.onEnabledChange = [&](bool isEnabled) {
        switches.emplace_back(isEnabled, context.defaults.value("remoteFaroam.enabled.v1"));
    };
    goOnline();
    manager.setEnabled(true);
    settle();
    EXPECT_EQ(manager.status().title(), "Available");
    EXPECT_EQ(context.defaults.value("remoteFaroam.enabled.v1"), true);
    EXPECT_EQ(http.requests.at(0).headers.at("Authorization"), "Bearer -_8");
    EXPECT_THAT(http.takeLines(), ElementsAre(registration, registration + "/devices/phone"));
    EXPECT_EQ(Json::parse(std::get<std::string>(sockets.open.at(preview)->sent.at(0))),
              R"({"type":"hello","version":1,"role":"host","token":"-_8"})"_json);

    announce("peerConnected");
    shakeHands(paired["phone"]);
    EXPECT_EQ(manager.status().title(), "1 controller connected");

    std::optional<TransportState> lastState;
    sessions.at(0)->onStateChange = [&](const TransportState& state) { lastState = state; };
    http.status.reset();
    manager.setEnabled(false);
    context.loop.advance(10s);
    EXPECT_EQ(manager.status().title(), "Off");
    EXPECT_EQ(lastState.value().phase, TransportState::Phase::cancelled);
    EXPECT_THAT(sockets.open, IsEmpty());
    EXPECT_THAT(http.takeLines(), ElementsAre(deletion));
    ASSERT_THAT(configurations, SizeIs(2));
    EXPECT_EQ(configurations[0].relayURL, "https://relay.test/");
    EXPECT_EQ(configurations[1].relayURL, std::nullopt);
    EXPECT_EQ(switches, (std::vector<std::pair<bool, Json>>{{true, true}, {false, false}}));
}

TEST_F(RemoteManager, ASlowDeletionCannotUndoTheNextRegistration) {
    goOnline();
    http.requests.clear();
    http.latency = 5s;
    manager.setEnabled(false);
    settle();
    http.latency = {};
    manager.setEnabled(true);
    context.loop.advance(10s);
    EXPECT_THAT(http.takeLines(), ElementsAre(deletion, registration));
    EXPECT_THAT(sockets.open, SizeIs(2));
}

TEST_F(RemoteManager, ARegistrationThatOutlastsTheSwitchOpensNothing) {
    http.latency = 5s;
    manager.setEnabled(true);
    settle();
    manager.setEnabled(false);
    context.loop.advance(20s);
    EXPECT_THAT(http.takeLines(), ElementsAre(registration, deletion));
    EXPECT_THAT(sockets.open, IsEmpty());
    EXPECT_EQ(manager.status().title(), "Off");
}

TEST_F(RemoteManager, AFailedRegistrationIsRetriedEveryTwoSecondsUntilSwitchedOff) {
    http.status = 500;
    manager.setEnabled(true);
    context.loop.advance(5s);
    EXPECT_THAT(http.takeLines(), SizeIs(3));
    EXPECT_EQ(manager.status().detail(),
              "The Remote service could not be reached. Local connections still work.");
    EXPECT_THAT(sockets.open, IsEmpty());

    manager.setEnabled(false);
    context.loop.advance(10s);
    EXPECT_THAT(http.takeLines(), ElementsAre(deletion));
}

TEST_F(RemoteManager, ALostPreviewChannelComesBackAloneAndALostControlChannelWithEverything) {
    goOnline();
    http.requests.clear();
    tell(preview, "not JSON");
    EXPECT_FALSE(sockets.open.contains(preview));
    context.loop.advance(3s);
    EXPECT_TRUE(sockets.open.contains(preview));
    EXPECT_EQ(manager.status().title(), "Available");
    EXPECT_THAT(http.requests, IsEmpty());

    tell(control, R"({"type":"error","code":"host_offline"})");
    EXPECT_EQ(manager.status(), HostRemoteStatus::failed(HostRemoteFailure::relayUnavailable));
    context.loop.advance(3s);
    EXPECT_THAT(http.takeLines(), ElementsAre(registration));
    EXPECT_THAT(sockets.open, SizeIs(2));
}

TEST_F(RemoteManager, RevokingReachesOnlyThatControllerAndOnlyWhileSwitchedOn) {
    manager.revokeController("phone");
    goOnline();
    for (const char* id : {"..", ".", "", "a/../b?c", "phone"})
        manager.revokeController(id);
    settle();
    EXPECT_THAT(http.takeLines(),
                ElementsAre(registration, deletion + "/devices/a%2F..%2Fb%3Fc", deletion + "/devices/phone"));
}

TEST_F(RemoteManager, OnlyTheNewestRequestForAControllerWaitsBehindASlowRelay) {
    goOnline();
    settle();
    http.takeLines();
    http.latency = 60s;
    paired["tablet"] = Bytes(32, 8);
    for (int hello = 0; hello < 1000; ++hello)
        manager.provisionController("phone");
    manager.provisionController("tablet");
    manager.revokeController("phone");
    context.loop.advance(10min);
    EXPECT_THAT(http.takeLines(), ElementsAre(deletion + "/devices/phone", registration + "/devices/tablet"));
}

// Switched off and on behind a relay that answers nothing, until no more requests can wait.
TEST_F(RemoteManager, ARequestThatCannotWaitBehindASlowRelayIsTriedAgainOrDropped) {
    goOnline();
    settle();
    http.latency = 60s;
    for (int toggle = 0; toggle < 300; ++toggle)
        manager.setEnabled(toggle % 2 == 1);
    manager.provisionController("phone");
    http.latency = 0s;
    context.loop.advance(6h);
    http.takeLines();

    manager.revokeController("phone");
    context.loop.advance(1min);
    EXPECT_THAT(http.takeLines(), ElementsAre(deletion + "/devices/phone"));
    EXPECT_EQ(manager.status().title(), "Connecting");
    tell(control, R"({"type":"ready"})");
    EXPECT_EQ(manager.status().title(), "Available");
}

TEST_F(RemoteManager, AWaitingConnectionCannotShakeHandsWithACredentialThatWasReplaced) {
    goOnline();
    announce("peerConnected");
    shakeHands(std::exchange(paired["phone"], Bytes(32, 8)));
    EXPECT_EQ(sessions.at(0)->authenticatedIdentity(), "");

    announce("peerConnected");
    shakeHands(paired["phone"]);
    EXPECT_EQ(sessions.at(1)->authenticatedIdentity(), "device:phone");
    announce("peerDisconnected");
    EXPECT_EQ(manager.status().title(), "Available");
}

TEST_F(RemoteManager, ALockedKeychainDoesNotCostTheOwnerSecret) {
    const Bytes secret = keychain.items["remote.owner.H"] = Bytes(32, 9);
    keychain.isLocked = true;
    manager.setEnabled(true);
    context.loop.advance(10s);
    EXPECT_EQ(manager.status(), HostRemoteStatus::failed(HostRemoteFailure::notProvisioned));
    EXPECT_THAT(http.requests, IsEmpty());
    EXPECT_EQ(keychain.items["remote.owner.H"], secret);
}

struct RemoteManagerWithoutRelay : RemoteManager {
    RemoteManagerWithoutRelay() : RemoteManager("not an address") {}
};

TEST_F(RemoteManagerWithoutRelay, SaysSoAtOnceAndOffersControllersNothing) {
    manager.setEnabled(true);
    EXPECT_EQ(manager.status().detail(), "The Remote service is not configured in this build.");
    EXPECT_FALSE(configurations.at(0).enabled);
    settle();
    EXPECT_THAT(keychain.items, IsEmpty());
}

} // namespace
} // namespace velk
