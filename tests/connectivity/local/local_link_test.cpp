#include "connectivity/bonjour_advertisement.hpp"
#include "connectivity/credential.hpp"
#include "connectivity/network_constants.hpp"
#include "connectivity/realtime_buffers.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(PairingKey, MatchesTheKnownAnswer) {
    EXPECT_EQ(encodeHex(ControllerCredential::preSharedKey("123456", "_velkzarn._tcp")),
              "5f020cbc548cd34419869476e3f4f107ca593b4298d58f9a11ccd9cd8d9b3b8d");
}

TEST(NetworkConstants, OnlyARealNameOverridesTheDefault) {
    const auto typeFor = [](Json value) {
        return ControllerNetworkConstants::serviceType(
            AppInfo({{"VELKNetworkServiceType", std::move(value)}}));
    };
    EXPECT_EQ(typeFor("  _other._tcp\n"), "_other._tcp");
    for (const Json& unusable : {Json(" "), Json("$(SERVICE_TYPE)"), Json(7)})
        EXPECT_EQ(typeFor(unusable), "_velkzarn._tcp");
}

TEST(Advertisement, WritesSortedEntriesAndLeavesOutOverlongOnes) {
    const BonjourHostAdvertisement advertisement{
        .hostID = "H", .isPairingAvailable = true, .softwareVersion = {{std::string(248, 'v'), "7"}}};
    EXPECT_EQ(asText(advertisement.txtRecord()),
              "\7build=7\4id=H\10major=37\13maxMajor=37\13minMajor=36\7minor=0\11pairing=1");
    EXPECT_EQ(BonjourHostAdvertisement::fromTXTDictionary(advertisement.txtDictionary()), advertisement);
}

TEST(Advertisement, AnInstanceNameIsCutToSixtyThreeBytesAtACharactersEnd) {
    const std::string sixtyTwo(62, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {sixtyTwo + "b", sixtyTwo + "b"},
        {sixtyTwo + "bc", sixtyTwo + "b"},
        {sixtyTwo + "\u00E9", sixtyTwo},
        {sixtyTwo.substr(1) + "\u00E9z", sixtyTwo.substr(1) + "\u00E9"},
        {sixtyTwo.substr(1) + "\u20AC", sixtyTwo.substr(1)},
    };
    for (const auto& [name, cut] : cases)
        EXPECT_EQ(BonjourHostAdvertisement::instanceName(name), cut) << name;
}

TEST(Advertisement, ReadsLeniently) {
    EXPECT_FALSE(BonjourHostAdvertisement::fromTXTDictionary({{"id", ""}, {"major", "37"}}));
    EXPECT_EQ(BonjourHostAdvertisement::fromTXTDictionary(
                  {{"id", "H"}, {"major", "+38"}, {"minor", "x"}, {"pairing", "01"}, {"build", "7"}}),
              (BonjourHostAdvertisement{.hostID = "H", .protocolMajor = 38, .protocolSupport = {38, 38}}));
}

TEST(RealtimeBuffers, StepsAreClampedAndAHeldStickRepeats) {
    using namespace realtime_input;
    using Inputs = std::vector<ControllerRealtimeInput>;
    const ArrowDirection up{MacJoystickDirection::up};
    ControllerRealtimeInputBuffer buffer;
    for (const auto& input : Inputs{VolumeDelta{5}, VolumeDelta{5}, BrightnessDelta{3}, BrightnessDelta{3},
                                    BrightnessDelta{-1}, up})
        EXPECT_FALSE(buffer.enqueue(input));
    EXPECT_TRUE(buffer.drain() == (Inputs{up, BrightnessDelta{3}, VolumeDelta{8}}));
    EXPECT_TRUE(buffer.drain() == Inputs{up});
    EXPECT_TRUE(buffer.enqueue(JoystickRelease{}));
    EXPECT_FALSE(buffer.hasPendingInput());
    EXPECT_TRUE(buffer == ControllerRealtimeInputBuffer{});
}

TEST(RealtimeBuffers, AClientJoystickKeepsItsNewestMoveUntilReleased) {
    using enum ClientInteractionType;
    const auto action = [](ClientInteractionType type, std::optional<double> x) {
        return ClientRealtimeAction{.clientID = ClientID::codex,
                                    .behaviorID = "stick",
                                    .targetID = "t",
                                    .interaction = {type, {}, x, x}};
    };
    ClientRealtimeJoystickBuffer buffer;
    EXPECT_FALSE(buffer.releaseAction());
    EXPECT_FALSE(buffer.enqueue(action(joystickMove, 0.2)));
    EXPECT_FALSE(buffer.enqueue(action(joystickMove, 0.5)));
    EXPECT_TRUE(buffer == ClientRealtimeJoystickBuffer{action(joystickMove, 0.5)});
    EXPECT_FALSE(buffer == ClientRealtimeJoystickBuffer{action(joystickMove, 0.2)});
    EXPECT_TRUE(buffer.releaseAction() == action(joystickRelease, std::nullopt));
    EXPECT_TRUE(buffer.enqueue(action(joystickRelease, std::nullopt)));
    EXPECT_TRUE(buffer == ClientRealtimeJoystickBuffer{});
}

TEST(RealtimeBuffers, VelocitySpansAPause) {
    using enum RemoteInputGesturePhase;
    RemoteInputGestureTransmissionNormalizer normalizer;
    const auto velocity = [&](RemoteInputGesturePhase phase, double x, double y, Duration time) {
        return normalizer
            .normalize({.phase = phase, .translationX = x, .translationY = y, .velocity = -1}, Instant(time))
            .velocity;
    };
    EXPECT_EQ(velocity(began, 0, 0, 0ms), -1);
    EXPECT_EQ(velocity(changed, 0, 0, 250ms), 0);
    EXPECT_EQ(velocity(ended, 3, 4, 500ms), 10);
    EXPECT_EQ(velocity(changed, 9, 9, 600ms), 0);
}

} // namespace
} // namespace velk
