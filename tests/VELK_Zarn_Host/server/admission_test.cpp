#include "VELK_Zarn_Host/server/server_fixture.hpp"
#include "platform/linux/network/tls_transport.hpp"
#include "wire/policies.hpp"

#include <gmock/gmock.h>
#include <sys/socket.h>

#include <csignal>

namespace velk::test {
namespace {

using Controllers = std::vector<std::unique_ptr<TestController>>;

std::size_t closedCount(const Controllers& controllers) {
    return static_cast<std::size_t>(std::ranges::count_if(controllers, &TestController::isClosed));
}

TEST_F(Server, StrangersWaitTenSecondsAtMostAndThirtyTwoAtOnce) {
    const auto anna = pair("anna");
    // It has proved a key, so it outlasts the strangers that have not.
    const auto sleeper = open("pair");
    loop.drain();
    EXPECT_EQ(title(server->status()), "Authenticating");

    Controllers strangers;
    for (int count = 0; count < 40; ++count)
        strangers.push_back(open("", std::nullopt));
    loop.drain();
    EXPECT_EQ(closedCount(strangers), 9U);
    EXPECT_TRUE(std::ranges::all_of(strangers | std::views::take(9), &TestController::isClosed));
    EXPECT_FALSE(sleeper->isClosed());

    static_assert(ControllerWireLimits::handshakeTimeLimit == ControllerWireLimits::helloTimeLimit);
    loop.advance(ControllerWireLimits::helloTimeLimit - 1ms);
    EXPECT_FALSE(sleeper->isClosed());
    EXPECT_EQ(closedCount(strangers), 9U);
    loop.advance(1ms);
    EXPECT_TRUE(sleeper->isClosed());
    EXPECT_EQ(closedCount(strangers), strangers.size());
    EXPECT_EQ(title(server->status()), "Connected");
    EXPECT_TRUE(anna->perform({.clientID = ClientID::mac, .behaviorID = "mac.return"}).success);

    // When all have finished their handshakes, the oldest goes.
    Controllers waiting;
    for (std::size_t count = 0; count < ControllerWireLimits::maximumWaiting; ++count)
        waiting.push_back(open("pair"));
    loop.drain();
    waiting.push_back(open("", std::nullopt));
    loop.drain();
    EXPECT_TRUE(waiting.front()->isClosed());
    EXPECT_EQ(closedCount(waiting), 1U);
}

TEST_F(Server, SessionsThatTheRelayAnnouncesWaitInARoomOfTheirOwn) {
    const auto relayed = [&] {
        auto near = std::make_unique<PipeEnd>(loop, "");
        auto far = std::make_unique<PipeEnd>(loop, "");
        far->handshake = std::nullopt;
        near->peer = far.get();
        far->peer = near.get();
        server->acceptRelayedController(std::move(far));
        return std::make_unique<TestController>(loop, std::move(near));
    };
    Controllers local;
    for (int count = 0; count < 5; ++count)
        local.push_back(open("", std::nullopt));
    Controllers announced;
    for (std::size_t count = 0; count < ControllerWireLimits::maximumWaiting + 8; ++count)
        announced.push_back(relayed());
    loop.drain();
    EXPECT_EQ(closedCount(local), 0U);
    EXPECT_EQ(closedCount(announced), 8U);
    EXPECT_TRUE(std::ranges::all_of(announced | std::views::take(8), &TestController::isClosed));
}

TEST_F(Server, AHelloShowsTheHostConnectedWhileAnotherConnectionAuthenticates) {
    pair("anna");
    const auto stranger = open("pair");
    loop.drain();
    EXPECT_EQ(title(server->status()), "Authenticating");
    const auto anna = connect("anna");
    EXPECT_EQ(title(server->status()), "Connected");
    EXPECT_FALSE(stranger->isClosed());
}

TEST(PeerToPeerPath, NeedsAnInterfaceOfNoCommonTypeAndNeitherWiFiNorEthernetInUse) {
    using enum NetworkPath::InterfaceType;
    const std::pair<std::optional<NetworkPath>, bool> cases[] = {
        {std::nullopt, false},
        {NetworkPath{{other}, {other}}, true},
        {NetworkPath{{wifi, other}, {other}}, true},
        {NetworkPath{{other, wifi}, {wifi}}, false},
        {NetworkPath{{other, wiredEthernet}, {other, wiredEthernet}}, false},
        {NetworkPath{{wiredEthernet}, {wiredEthernet}}, false},
        {NetworkPath{{loopback}, {loopback}}, false},
        {NetworkPath{{other}, {}}, true}};
    for (const auto& [path, isPeerToPeer] : cases)
        EXPECT_EQ(isPeerToPeerPath(path), isPeerToPeer);
}

TEST_F(Server, APairingThatIsBeingStoredOutlastsTheTimeLimit) {
    keychain.saveTime = ControllerWireLimits::helloTimeLimit * 2;
    const auto phone = open("pair");
    phone->send(wire_payload::PairingRequest{{"anna", "Anna", server->pairing().code(), {1}}});
    EXPECT_TRUE(phone->await<wire_payload::PairingResult>().accepted);
    EXPECT_FALSE(phone->isClosed());
    EXPECT_EQ(title(server->status()), "Connected");
}

TEST_F(Server, PingsAreAnsweredBesideAPairingThatIsBeingStoredAndNeverWaitBehindIt) {
    keychain.saveTime = 90s;
    const auto phone = open("pair");
    phone->send(wire_payload::PairingRequest{{"anna", "Anna", server->pairing().code(), {1}}});
    const UUID action =
        phone->send(wire_payload::ClientAction{{.clientID = ClientID::mac, .behaviorID = "mac.return"}});
    // The connection answers each ping at once, and a phone pings once a second.
    static_assert(ControllerWireLimits::maximumBacklog + 16 < 90);
    for (std::size_t count = 0; count < ControllerWireLimits::maximumBacklog + 16; ++count) {
        loop.advance(1s);
        phone->sync();
    }
    EXPECT_TRUE(phone->await<wire_payload::PairingResult>().accepted);
    EXPECT_TRUE(phone->awaitResult(action).success);
}

TEST_F(Server, APairingRequestSentAgainOnItsConnectionIsAnsweredAsItWasAndCountsNoWrongCode) {
    keychain.saveTime = 2s;
    const auto phone = open("pair");
    const wire_payload::PairingRequest request{{"anna", "Anna", server->pairing().code(), {1}}};
    for (int count = 0; count < ControllerPairingPolicy::maximumFailedAttempts + 1; ++count)
        phone->send(request);
    for (int count = 0; count < ControllerPairingPolicy::maximumFailedAttempts + 1; ++count)
        EXPECT_TRUE(phone->await<wire_payload::PairingResult>().accepted) << count;
    EXPECT_EQ(server->pairing().failedAttempts(), 0);

    // Another request on it is still checked, and another connection's copy is still a guess.
    auto other = request;
    other.body.deviceName = "Ben";
    phone->send(other);
    EXPECT_EQ(phone->await<wire_payload::PairingResult>().failure, ControllerActionFailure::unauthorized);
    EXPECT_EQ(open("pair")->pair({.id = "anna", .name = "Anna"}, request.body.code).failure,
              ControllerActionFailure::unauthorized);
    EXPECT_EQ(server->pairing().failedAttempts(), 2);
}

TEST_F(Server, APairingThatIsBeingStoredHoldsOnlySoMuchBehindIt) {
    keychain.saveTime = 1h;
    const auto phone = open("pair");
    phone->send(wire_payload::PairingRequest{{"anna", "Anna", server->pairing().code(), {1}}});
    for (std::size_t count = 0; count <= ControllerWireLimits::maximumBacklog; ++count)
        phone->send(wire_payload::ClientCatalogRequest{});
    EXPECT_TRUE(phone->awaitClose());

    // Nor more than so many bytes, however few envelopes they come in.
    const auto large = open("pair");
    large->send(wire_payload::PairingRequest{{"ben", "Ben", server->pairing().code(), {1}}});
    large->send(
        wire_payload::ClientAction{{.clientID = ClientID::mac,
                                    .behaviorID = "mac.return",
                                    .value = std::string(ControllerWireLimits::maximumBacklogBytes, 'x')}});
    EXPECT_TRUE(large->awaitClose());
}

TEST_F(Server, OnlyAWrongPairingKeyOrCodeCountsAgainstPairing) {
    const auto refused = [](std::string identity) {
        return TransportState::refused(std::move(identity), "cipher operation failed");
    };
    const std::string code = server->pairing().code();
    // A connection that failed answers nothing more.
    const auto endsIn = [&](TransportState ending) {
        const auto controller = open("", std::move(ending));
        loop.drain();
    };
    // Each five times over.
    const std::function<void()> harmless[] = {
        [&] { endsIn(TransportState::failed("unexpected eof while reading")); },
        [&] { endsIn(refused("device:ghost")); },
        [&] { endsIn(TransportState::cancelled()); },
        [&] { open("pair")->disconnect(); },
    };
    for (const auto& attempt : harmless) {
        for (int count = 0; count < 5; ++count)
            attempt();
        loop.drain();
        EXPECT_EQ(server->pairing().failedAttempts(), 0);
    }
    EXPECT_TRUE(server->pairing().isPairingAvailable());

    for (int count = 0; count < 4; ++count)
        endsIn(refused("pair"));
    EXPECT_TRUE(server->pairing().isPairingAvailable());
    EXPECT_EQ(open("pair")->pair({.id = "anna"}, code == "000000" ? "000001" : "000000").failure,
              ControllerActionFailure::unauthorized);
    EXPECT_FALSE(server->pairing().isPairingAvailable());
    EXPECT_EQ(server->pairing().availability().phase, PairingAvailability::Phase::lockedOut);
}

TEST_F(Server, OtherHandshakesInFlightNeverTurnARightCodeIntoAFailedAttempt) {
    const auto phone = open("pair");
    loop.drain();
    // The other handshakes hold the tries that are left at the pairing key, as peers that stall do.
    const PreSharedKey key = network.keys().front();
    for (int count = 1; count < ControllerPairingPolicy::maximumFailedAttempts; ++count)
        ASSERT_TRUE(key.budget->take());
    EXPECT_TRUE(phone->pair({.id = "anna", .name = "Anna"}, server->pairing().code()).accepted);
    EXPECT_TRUE(server->pairing().isPaired("anna"));
}

TEST_F(Server, NoMoreThanFiveGuessesAreCheckedHoweverManyHandshakesRunAtOnce) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string code = server->pairing().code();
    const std::string wrong = code == "000000" ? "000001" : "000000";
    // Real handshakes, all in flight before any has ended; the right code comes last.
    constexpr std::size_t count = 10;
    std::vector<std::unique_ptr<TLSTransport>> phones;
    std::vector<std::optional<TransportState>> ends(count);
    for (std::size_t index = 0; index < count; ++index) {
        int sockets[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sockets), 0);
        network.accept(std::make_unique<TLSTransport>(loop, FileDescriptor(sockets[0]),
                                                      TLSTransport::Role::server, network.keys));
        const PreSharedKey key = pairingKey(index + 1 == count ? code : wrong);
        phones.push_back(std::make_unique<TLSTransport>(loop, FileDescriptor(sockets[1]),
                                                        TLSTransport::Role::client,
                                                        [key] { return std::vector{key}; }));
        phones.back()->onStateChange = [&ends, index](const TransportState& state) {
            if (!ends[index])
                ends[index] = state;
        };
        phones.back()->start();
    }
    ASSERT_TRUE(
        loop.waitUntil([&] { return std::ranges::all_of(ends, &std::optional<TransportState>::has_value); }));
    EXPECT_EQ(ends.back()->phase, TransportState::Phase::failed);
    EXPECT_EQ(server->pairing().failedAttempts(), 5);
    EXPECT_FALSE(server->pairing().isPairingAvailable());
}

TEST_F(Server, ARightCodeKeepsItsTryUntilItsPairingIsDecided) {
    std::signal(SIGPIPE, SIG_IGN);
    // This clock stands still while the sockets are waited for.
    keychain.saveTime = 0ms;
    const std::string code = server->pairing().code();
    const auto phoneWith = [&](const std::string& guess) {
        int sockets[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sockets), 0);
        network.accept(std::make_unique<TLSTransport>(loop, FileDescriptor(sockets[0]),
                                                      TLSTransport::Role::server, network.keys));
        return std::make_unique<TestController>(
            loop, std::make_unique<TLSTransport>(loop, FileDescriptor(sockets[1]), TLSTransport::Role::client,
                                                 [key = pairingKey(guess)] { return std::vector{key}; }));
    };
    // The right code proves the key first, and wrong guesses end their handshakes before its request comes.
    const auto anna = phoneWith(code);
    ASSERT_TRUE(loop.waitUntil([&] { return anna->isReady(); }));
    Controllers guesses;
    for (int count = 0; count < ControllerPairingPolicy::maximumFailedAttempts; ++count)
        guesses.push_back(phoneWith(code == "000000" ? "000001" : "000000"));
    ASSERT_TRUE(loop.waitUntil([&] { return closedCount(guesses) == guesses.size(); }));
    EXPECT_EQ(server->pairing().failedAttempts(), ControllerPairingPolicy::maximumFailedAttempts - 1);
    anna->send(
        wire_payload::PairingRequest{{"anna", "Anna", code, ControllerIdentity::credentialFor("anna")}});
    ASSERT_TRUE(loop.waitUntil([&] { return !anna->unread.empty(); }));
    EXPECT_TRUE(anna->await<wire_payload::PairingResult>().accepted);
}

} // namespace
} // namespace velk::test
