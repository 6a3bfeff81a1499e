#include "connectivity/relay/task_notification_crypto.hpp"
#include "support/e2e/running_host.hpp"
#include "support/expectations.hpp"
#include "support/http/scripted_http_server.hpp"
#include "support/relay/relay_stand_in.hpp"
#include "support/viewer/painted_screen.hpp"
#include "wire/limits.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

namespace velk::test {
namespace {

struct Relay : testing::Test {
    Relay() {
        host.info = {{"VELKRemoteRelayURL", relay.url()}, {"VELKNotificationRelayURL", relay.url()}};
        host.setDefault("remoteFaroam.enabled.v1", true);
    }

    void start() {
        host.start();
        local = host.pair(identity);
        ASSERT_TRUE(loop.runUntil([&] { return relay.isHostOnline() && relay.knows(identity.id); }));
    }
    std::unique_ptr<TestController> connectFromAfar() {
        auto phone = std::make_unique<TestController>(loop, relay.connect(identity.id, identity.credential));
        phone->hello(identity);
        return phone;
    }
    std::vector<Json> posted(std::string_view target) const {
        std::vector<Json> bodies;
        for (const auto& request : relay.requests()) {
            if (request.target == target)
                bodies.push_back(Json::parse(request.body));
        }
        return bodies;
    }

    RealLoop loop;
    RelayStandIn relay{loop};
    RunningHost host{loop};
    ControllerIdentity identity;
    std::unique_ptr<TestController> local;
};

TEST_F(Relay, APairedControllerActsAndWatchesTheScreen) {
    constexpr PaintedScreen::Quarters pattern{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    PaintedScreen screen(loop);
    screen.paint(pattern);
    start();
    EXPECT_EQ(local->await<wire_payload::RemoteConfiguration>().relayURL, relay.url());

    const auto phone = connectFromAfar();
    EXPECT_TRUE(phone->perform({.clientID = ClientID::mac, .behaviorID = "mac.systemMute"}).success);
    Program mute(loop, {"pactl", "get-sink-mute", "speakers"});
    EXPECT_TRUE(mute.awaitOutput("yes"));

    const auto grant = Viewer::requestGrant(*phone, DesktopPreviewCodec::h264);
    Viewer viewer(loop,
                  relay.connect(identity.id, identity.credential, ControllerRemoteChannel::desktopPreview),
                  grant);
    ASSERT_TRUE(loop.runUntil([&] { return viewer.frameCount() > 0; }));
    EXPECT_TRUE(PaintedScreen::shows(decodeLastPicture(viewer.packets), pattern));
}

TEST_F(Relay, TheLargestFrameArrives) {
    start();
    constexpr std::size_t roomForTheEnvelope = 1024;
    const std::string filling(ControllerWireLimits::maximumFrameBodyBytes - roomForTheEnvelope, 'x');
    const auto phone = connectFromAfar();
    const UUID request = phone->send(wire_payload::ClientAction{
        {.clientID = {"org.example.none"}, .behaviorID = "any", .value = filling}});
    ASSERT_TRUE(loop.runUntil(
        [&] {
            return std::ranges::any_of(phone->unread, [](const auto& envelope) {
                return std::holds_alternative<wire_payload::ClientActionResult>(envelope.payload);
            });
        },
        150s));
    EXPECT_EQ(phone->awaitResult(request).failure, ClientActionFailure::unknownClient);
}

// However a controller's session ends, the channel is left as it was for it and every other controller.
TEST_F(Relay, ASessionEndedInAnyWayLeavesTheChannelAnsweringEveryHello) {
    start();
    const ControllerIdentity other;
    const auto otherLocal = host.pair(other);
    ASSERT_TRUE(loop.runUntil([&] { return relay.knows(other.id); }));
    const std::vector<std::pair<std::string, std::function<void(TestController&)>>> endings{
        {"a packet one byte over the limit",
         [&](TestController&) {
             Bytes packet(ControllerRemoteProtocol::maximumMessageSize + 1, 0x5A);
             packet[0] = static_cast<std::uint8_t>(RemoteMessageType::sealedPacket);
             relay.sendAsLastController(packet);
         }},
        {"a packet of garbage", [&](TestController&) { relay.sendAsLastController(Bytes(50'000, 0x5A)); }},
        {"a close", [](TestController& phone) { phone.disconnect(); }},
    };
    for (const auto& [ending, end] : endings) {
        SCOPED_TRACE(ending);
        // The host's socket carries what the relay sends in order, so the ending comes before the next hello.
        const auto phone = connectFromAfar();
        end(*phone);
        connectFromAfar();
        TestController(loop, relay.connect(other.id, other.credential)).hello(other);
    }
}

TEST_F(Relay, TheHostComesBackByItselfWithTheRelay) {
    start();
    const auto phone = connectFromAfar();
    relay.setDown(true);
    EXPECT_TRUE(phone->awaitClose());

    relay.setDown(false);
    ASSERT_TRUE(loop.runUntil([&] { return relay.isHostOnline(); }));
    connectFromAfar()->awaitState(ClientID::mac);
}

TEST_F(Relay, AHostileRelayLetsNobodyIn) {
    start();
    relay.checksTokens = false;
    // The relay knows the owner's secret, which lies in the same keyring as the controllers' credentials.
    std::string secret = relay.ownerToken() + "=";
    std::ranges::replace(secret, '-', '+');
    std::ranges::replace(secret, '_', '/');
    const ControllerIdentity asOwner{.id = "remote.owner." + relay.hostID(),
                                     .credential = decodeBase64(secret).value()};
    const ControllerIdentity wronglyKeyed{.credential = Bytes(32, 7)};
    std::deque<TestController> intruders;
    for (const ControllerIdentity& intruder : {asOwner, wronglyKeyed})
        intruders.emplace_back(loop, relay.connect(intruder.id, intruder.credential))
            .send(wire_payload::Hello{intruder.hello()});

    connectFromAfar()->awaitState(ClientID::mac);
    loop.runFor(1s);
    for (const TestController& intruder : intruders)
        EXPECT_TRUE(intruder.unread.empty());
}

TEST_F(Relay, AFinishedTaskIsAnnouncedOnceAndOnlyThePhoneCanReadIt) {
    writeFileAtomically(
        host.home() / "Library/Application Support/Claude/claude-code-sessions/local_one.json",
        R"({"sessionId":"local_one","cliSessionId":"cli","title":"Secret plan","cwd":"/","lastActivityAt":1})");
    start();
    local->send(wire_payload::NotificationSubscription{
        {identity.id, Bytes{0xAB, 0x01}, APNsEnvironment::sandbox, {.isEnabled = true}}});
    ASSERT_TRUE(loop.runUntil([&] { return !posted("/v1/registrations").empty(); }));
    EXPECT_EQ(posted("/v1/registrations").at(0)["apnsToken"], "ab01");

    const auto raise = [&](std::string_view event, ClientResourcePhase phase) {
        Program hook(loop, {"/bin/sh", "-c", R"(echo "$0" | "$1")",
                            fmt::format(R"({{"hook_event_name":"{}","session_id":"cli"}})", event),
                            host.productFolder() / "ClaudeStatusHook.sh"});
        EXPECT_EQ(hook.awaitExit(), 0);
        local->awaitState(ClientID::claude, [=](const auto& state) {
            return !state.resources.empty() && state.resources[0].phase == phase;
        });
    };
    local->awaitState(ClientID::claude, [](const auto& state) { return !state.resources.empty(); });
    raise("UserPromptSubmit", ClientResourcePhase::active);
    raise("Stop", ClientResourcePhase::completedUnread);
    ASSERT_TRUE(loop.runUntil([&] { return !posted("/v1/events").empty(); }));
    local->send(wire_payload::ClientRefresh{{ClientID::claude}});
    loop.runFor(1s);

    const std::vector<Json> events = posted("/v1/events");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0]["kind"], "completion");
    EXPECT_THAT(events[0].dump(), testing::Not(testing::HasSubstr("Secret")));
    const auto envelope = fromJson<EncryptedPushEnvelopeV1>(events[0]["envelope"]);
    EXPECT_EQ(TaskNotificationCrypto::open(envelope, identity.credential).resourceTitle, "Secret plan");
}

// A push relay's reply, like the relay's, is read within bounds of size and time.
TEST(PushRelay, AReplyWithoutEndHoldsUpNeitherTheHostNorTheNextRegistration) {
    RealLoop loop;
    ScriptedServer pushRelay("HTTP/1.1 200 OK\r\n", ScriptedServer::headerLines);
    RunningHost host{loop};
    host.info = {{"VELKNotificationRelayURL", pushRelay.url()}};
    host.start();
    const ControllerIdentity identity;
    const auto local = host.pair(identity);
    for (const std::uint8_t token : {1, 2})
        local->send(wire_payload::NotificationSubscription{
            {identity.id, Bytes{0xAB, token}, APNsEnvironment::sandbox, {.isEnabled = true}}});
    EXPECT_TRUE(loop.runUntil([&] { return pushRelay.requestCount == 2 && pushRelay.isHungUp; }));
    EXPECT_LT(pushRelay.written, ScriptedServer::mostWritten);
}

// Every relayed frame that waits holds a file of its own: a few slow controllers would exhaust the usual
// 1,024.
TEST_F(Relay, TheHostMayOpenAsManyFilesAsTheSystemAllows) {
    rlimit ours{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
    rlimit lowered = ours;
    lowered.rlim_cur = std::min<rlim_t>(1024, ours.rlim_max - 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    host.start();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &ours), 0);

    std::ifstream limits(fmt::format("/proc/{}/limits", host.usage().process));
    std::string line;
    while (std::getline(limits, line) && !line.starts_with("Max open files")) {
    }
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, hard);
    EXPECT_EQ(hard, ours.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(ours.rlim_max));
}

} // namespace
} // namespace velk::test
