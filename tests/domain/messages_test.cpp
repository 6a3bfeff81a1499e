#include "domain/agent/claude_action.hpp"
#include "domain/agent/codex_action.hpp"
#include "domain/link/hello.hpp"
#include "domain/link/host_link.hpp"
#include "domain/mac/mac_action.hpp"
#include "domain/mac/remote_input.hpp"
#include "support/expectations.hpp"

#include <cmath>

namespace velk {
namespace {

TEST(Features, NegotiationTakesTheHighestSharedVersion) {
    const auto preview = ControllerFeatureID::desktopPreview;
    const std::tuple<std::vector<ControllerFeatureSupport>, int, NegotiatedFeatures> cases[]{
        {{{preview, 1, 5}, {{"future"}, 1, 1}}, 37, {{preview, 3}}},
        {{{preview, 1, 5}}, 36, {}},
        {{{preview, 3, 1}, {ControllerFeatureID::remoteInput, 2, 4}}, 37, {}},
        {{{preview, 3, 3}, {preview, 1, 2}, {preview, 5, 6}}, 37, {{preview, 2}}},
    };
    for (const auto& [peer, major, expected] : cases)
        EXPECT_EQ(ControllerProtocolFeatures::negotiate(peer, major), expected);
    EXPECT_TRUE(ControllerProtocolFeatures::negotiate(std::nullopt, 37).empty());
}

TEST(SoftwareVersion, SurvivesABundleWithoutUsableKeys) {
    EXPECT_EQ(ControllerSoftwareVersion::fromBundle("2.1", "57").displayString(), "2.1 (57)");
    EXPECT_EQ(ControllerSoftwareVersion::fromBundle(nullptr, 57).displayString(), "Unknown");
}

TEST(RemoteInput, GesturesAndTextsAreBounded) {
    using enum RemoteInputGestureKind;
    const std::tuple<RemoteInputGestureKind, double, double, double, bool> cases[]{
        {pointer, 1e5, -1e5, 1e5, true}, {pointer, 100'000.01, 0, 0, false}, {scroll, 0, NAN, 0, false},
        {drag, 0, 0, -0.5, false},       {drag, 0, 0, NAN, false},           {heartbeat, -0.0, 0, -0.0, true},
        {heartbeat, 0, 0, 0.1, false}};
    for (const auto& [kind, x, y, velocity, isValid] : cases)
        EXPECT_EQ((RemoteInputGesture{{}, {}, kind, {}, x, y, velocity}.isValid()), isValid)
            << x << y << velocity;

    constexpr std::size_t longest = RemoteInputCommand::maximumInsertTextBytes;
    for (const auto& [length, isValid] :
         {std::pair<std::size_t, bool>{0, false}, {longest, true}, {longest + 1, false}})
        EXPECT_EQ(
            RemoteInputCommand{.action = remote_input_action::InsertText{std::string(length, 'x')}}.isValid(),
            isValid);
}

TEST(RemoteConfiguration, ARelayAddressIsAURL) {
    const auto decodes = [](std::string_view url) {
        return tryDecodeJson<HostRemoteConfiguration>(
                   Json(Json::Object{{"relayURL", std::string(url)}, {"protocolVersion", 1}}).dump())
            .has_value();
    };
    for (const char* url : {"https://relay.test", "wss://user@[::1]:8443/v1/%41?a=b/c#top", "relay.test/v1",
                            "http://[v1.x]/", "mailto:someone@relay.test"})
        EXPECT_TRUE(decodes(url)) << url;
    for (const char* url : {"", "%zz", "http://[::1", "<>", "https://relay.test/a b", " https://relay.test",
                            "https://relay.test/%4", "https://relay.test:80a/", "1http://relay.test",
                            "https://relay.test/#a#b", "https://rélay.test", "https://relay.test/[x]"})
        EXPECT_FALSE(decodes(url)) << url;
}

TEST(MacActions, NestUnlabelledPayloads) {
    test::expectJsonForm<ControllerAction>(
        controller_action::Joystick{mac_joystick_action::Window{MacWindowAction::tileLeft}},
        R"({"joystick":{"_0":{"window":{"_0":"tileLeft"}}}})");
    test::expectJsonForm<ControllerAction>(controller_action::SetKeepAwake{MacKeepAwakeDuration::oneHour},
                                           R"({"setKeepAwake":{"_0":3600}})");
    test::expectJsonForm<ControllerRealtimeInput>(realtime_input::PointerVector{{2, -0.25}},
                                                  R"({"pointerVector":{"_0":{"x":2,"y":-0.25}}})");
    EXPECT_FALSE(tryDecodeJson<MacKeepAwakeDuration>("60"));
}

TEST(MacActions, ArithmeticStopsAtItsEnds) {
    using enum MacKeepAwakeDuration;
    EXPECT_EQ(advanced(thirtyMinutes, 2), twoHours);
    EXPECT_EQ(advanced(oneHour, INT64_MAX), fourHours);
    EXPECT_EQ(advanced(oneHour, INT64_MIN), off);
    EXPECT_EQ(MacJoystickVector::clamped(3, 4), (MacJoystickVector{0.6, 0.8}));
    EXPECT_EQ(MacJoystickVector::clamped(INFINITY, 1), MacJoystickVector{});
    EXPECT_DOUBLE_EQ(MacVolumeMath::volume(-1, 0.5), 0.48);
    EXPECT_EQ(MacVolumeMath::volume(30, 0.5), 1);
    EXPECT_EQ(MacVolumeMath::volume(1, NAN), 0);
}

TEST(AgentActions, AreKeyedByTheirCase) {
    test::expectJsonForm<CodexAction>(codex_action::StartIPhoneDictation{}, R"({"startIPhoneDictation":{}})");
    test::expectJsonForm<CodexAction>(
        codex_action::RespondToUserInput{"t", "r", {{"q", {"yes"}}}},
        R"({"respondToUserInput":{"threadID":"t","requestID":"r","answers":{"q":["yes"]}}})");
    test::expectJsonForm<ClaudeAction>(claude_action::RespondToApproval{{}, ClaudeApprovalDecision::decline},
                                       R"({"respondToApproval":{"decision":"decline"}})");
}

TEST(TaskPreview, GetsTheDefaultBlockOnlyWhenBlocksAreLeftOut) {
    const auto blocks = [](const std::string& member) {
        return toJson(decodeJson<AgentTaskPreview>(
                          R"({"taskID":"t","title":"T","latestAssistantMessage":"Hi")" + member + "}")
                          .blocks);
    };
    EXPECT_EQ(blocks(""), R"([{"id":"markdown-0","kind":"markdown","markdown":"Hi"}])"_json);
    EXPECT_EQ(blocks(R"(,"blocks":null)"), blocks(""));
    EXPECT_EQ(blocks(R"(,"blocks":[])"), "[]"_json);
}

TEST(CodexState, FastModeIsTheFirstFastTierOfTheEffectiveModel) {
    CodexStateSnapshot state{
        .modelCatalog = {{.id = "plain"},
                         {.id = "quick",
                          .isDefault = true,
                          .serviceTiers = {{"std", "Faster"}, {"t1", " Fast\n"}, {"priority", "P"}}}}};
    const std::tuple<const char*, const char*, bool> cases[]{{"quick", "t1", true},
                                                             {"gone", "t1", true},
                                                             {"plain", "t1", false},
                                                             {"quick", "std", false},
                                                             {"quick", "priority", false}};
    for (const auto& [model, tier, isFast] : cases) {
        state.selectedModelID = model;
        state.selectedServiceTierID = tier;
        EXPECT_EQ(state.isFastModeEnabled(), isFast) << model << ' ' << tier;
    }
    EXPECT_FALSE(CodexStateSnapshot{.selectedServiceTierID = "fast"}.isFastModeEnabled());
}

} // namespace
} // namespace velk
