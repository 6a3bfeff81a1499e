#include "domain/controller/event.hpp"
#include "domain/controller/input_arbiters.hpp"
#include "domain/controller/snapshot.hpp"
#include "support/expectations.hpp"

#include <cmath>
#include <numbers>

namespace velk {
namespace {

TEST(HostRegistry, KeepsRelaySettingsAndOnlyKnownActiveHosts) {
    HostRegistry registry{
        0, {{"", "nameless"}, {"a", "A", {{"https://relay.test", 1}}}, {"b", "B"}, {"a", "again"}}, "gone"};
    registry.normalize();
    registry.upsert({"a", "Renamed"});
    EXPECT_FALSE(registry.activeHostID);
    EXPECT_FALSE(registry.activate("gone"));
    EXPECT_TRUE(registry.activate("b"));
    registry.remove("b");
    test::expectJsonForm(registry, R"({"version":1,"pairedHosts":[{"id":"a","name":"Renamed",
        "remoteConfiguration":{"relayURL":"https://relay.test","protocolVersion":1}}]})");
}

TEST(Preferences, StoreAssignmentsAsFlatPairs) {
    ControllerPreferences preferences{.macAppAssignmentsByHost = {{"h", {{2, "app"}}}},
                                      .legacyMicrophoneInputDeviceID = "mic"};
    preferences.assignBehavior({.id = "b", .keycap = "k"}, ControlID::dial0);
    test::expectJsonForm(preferences,
                         R"({"version":27,"taskKeyOrder":"recent","doubleTapTaskPreviewEnabled":true,
        "acrylicStatusIconsEnabled":true,"macJoystickMode":"windowManagement","clientJoystickMode":"commands",
        "excludedDialBehaviorIDs":[],"excludedJoystickModeIDs":[],
        "controlAssignments":["dial0",{"behaviorID":"b","symbolOverride":"k"}],
        "joystickAssignments":["up","composer.togglePlanMode","right","navigateForward","down","toggleSidebar",
                               "left","navigateBack"],
        "macAppAssignmentsByHost":{"h":{"2":"app"}},"macApplicationLayoutModeByHost":{},
        "microphoneInputDeviceIDByHost":{},"microphoneInputDeviceID":"mic","mechanicalSoundEnabled":true,
        "mechanicalSoundVolume":0.82,"alertSoundsEnabled":true,"hapticsEnabled":true,"hapticIntensity":1})");
}

TEST(Preferences, TheStoredVersionDecidesWhatIsRead) {
    using Preferences = ControllerPreferences;
    const std::pair<const char*, std::optional<Preferences>> cases[]{
        {"{}", Preferences{}},
        {R"({"version":15,"controlAssignments":"junk"})", Preferences{}},
        {R"({"version":16,"controlAssignments":"junk"})", std::nullopt},
        {R"({"version":16,"joystickAssignments":["up"]})", std::nullopt},
        {R"({"version":16,"joystickAssignments":["up","a","up","b"]})",
         Preferences{.joystickAssignments = {{JoystickDirection::up, "b"}}}},
        {R"({"version":13,"macAppAssignmentsByHelper":{"h":{}}})",
         Preferences{.macAppAssignmentsByHost = {{"h", {}}},
                     .macApplicationLayoutModeByHost = {{"h", MacApplicationLayoutMode::custom}}}},
        {R"({"version":14,"macAppAssignmentsByHost":{"h":{}},"macAppAssignmentsByHelper":1})",
         Preferences{.macAppAssignmentsByHost = {{"h", {}}}}},
        {R"({"agentStatusIconsEnabled":false})", Preferences{.acrylicStatusIconsEnabled = false}},
        {R"({"version":20,"dialFunction":"volume"})", Preferences{.legacyDialFunction = "volume"}},
        {R"({"version":21,"dialFunction":"volume"})", Preferences{}},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_TRUE(tryDecodeJson<Preferences>(json) == expected) << json;
}

TEST(Preferences, ASlotNumberIsADecimalInteger) {
    const auto slots = [](const std::string& slot) {
        return R"({"macAppAssignmentsByHost":{"h":{")" + slot + R"(":"app"}}})";
    };
    EXPECT_TRUE(decodeJson<ControllerPreferences>(slots("-1")).macAppAssignmentsByHost ==
                (std::map<std::string, MacApplicationAssignments>{{"h", {{-1, "app"}}}}));
    for (const std::string slot : {"abc", "1.5", "2.0", "1e1", " 2", "", "99999999999999999999"}) {
        const auto error = test::thrownBy<JsonError>([&] { decodeJson<ControllerPreferences>(slots(slot)); });
        ASSERT_TRUE(error) << slot;
        EXPECT_EQ(error->kind(), JsonError::Kind::typeMismatch) << slot;
        EXPECT_EQ(error->path(), "macAppAssignmentsByHost.h" + (slot.empty() ? "" : "." + slot));
    }
}

TEST(Preferences, LegacyValuesAreConsumedOnce) {
    ControllerPreferences preferences{.controlAssignments = {{ControlID::dial0, {"old", "symbol"}}},
                                      .legacyMicrophoneInputDeviceID = "mic",
                                      .legacyDialFunction = "volume"};
    EXPECT_TRUE(preferences.migrateLegacyDialAssignment({"mac.systemVolume"}, {}));
    EXPECT_FALSE(preferences.migrateLegacyDialAssignment({"mac.systemVolume"}, {}));
    EXPECT_EQ(preferences.controlAssignments[ControlID::dial0],
              (ControlBehaviorAssignment{"mac.systemVolume", "symbol"}));

    preferences.migrateLegacyMachineSettings(std::nullopt);
    preferences.migrateLegacyMachineSettings("first");
    preferences.migrateLegacyMachineSettings("second");
    EXPECT_EQ(preferences.microphoneInputDeviceID("first"), "mic");
    EXPECT_EQ(preferences.microphoneInputDeviceID("second"), "this-iphone");
}

TEST(Preferences, TheLastDialBehaviorCannotBeExcluded) {
    const ControllerPreferences preferences{.excludedDialBehaviorIDs = {"a", "b"}};
    EXPECT_EQ(toJson(preferences.offeredDialBehaviorIDs({"a", "c"})), R"(["c"])"_json);
    EXPECT_EQ(toJson(preferences.offeredDialBehaviorIDs({"b", "a"})), R"(["b"])"_json);
}

TEST(ReasoningEffort, HashesOverItsIdentifierAndTitle) {
    test::expectHashedByValue<ReasoningEffort>({ReasoningEffort::low(),
                                                {"low", "Low"},
                                                {"low", "Lower"},
                                                {"lower", "Low"},
                                                {"Low", "low"},
                                                ReasoningEffort::medium()},
                                               5);
}

TEST(ApplicationLayout, FillsExactlyTheSlots) {
    const auto slots = [](MacApplicationLayoutMode mode, int limit) {
        return toJson(MacApplicationLayoutResolver::bundleIdentifiers(
            mode, {"a", "b", "c"}, {"r"}, {{-1, "x"}, {1, "y"}, {2, "z"}}, limit));
    };
    EXPECT_EQ(slots(MacApplicationLayoutMode::dock, 2), R"(["a","b"])"_json);
    EXPECT_EQ(slots(MacApplicationLayoutMode::recent, 2), R"(["r",null])"_json);
    EXPECT_EQ(slots(MacApplicationLayoutMode::custom, 2), R"([null,"y"])"_json);
    EXPECT_EQ(slots(MacApplicationLayoutMode::dock, -1), "[]"_json);
}

TEST(ControllerSnapshot, StaleSelectionsYieldNothing) {
    ControllerSnapshot snapshot{.chatSlots = {ChatSlot::unassigned(3)},
                                .selectedSlotID = 3,
                                .composerControls = {{.options = {{"o", "O"}}}},
                                .composerMenuOptionIndex = 0};
    EXPECT_FALSE(snapshot.isSlotPulsing(3));
    EXPECT_FALSE(snapshot.focusedComposerOption());
    snapshot.chatSlots[0].status = ChatStatus::idle;
    snapshot.isComposerMenuOpen = true;
    EXPECT_TRUE(snapshot.isSlotPulsing(3));
    EXPECT_TRUE(snapshot.focusedComposerOption());
    snapshot.composerFocusIndex = -1;
    EXPECT_FALSE(snapshot.focusedComposerOption());
}

TEST(JoystickRouting, OnlyContinuousModesReachTheMac) {
    using namespace ClientJoystickRouting;
    const control_input::JoystickMove move{3, 4};
    EXPECT_EQ(toJson(realtimeInput(move, ClientJoystickMode::scroll)),
              R"({"scrollVector":{"_0":{"x":0.6,"y":0.8}}})"_json);
    EXPECT_FALSE(realtimeInput(move, ClientJoystickMode::commands));
    EXPECT_TRUE(command(control_input::JoystickCenterPress{}, ClientJoystickMode::pointer));
    EXPECT_FALSE(command(control_input::JoystickCenterPress{}, ClientJoystickMode::scroll));
}

TEST(InputArbiters, DetentsTruncateAndSaturate) {
    const std::pair<double, std::int64_t> cases[]{
        {35.9, 0}, {-36, 1}, {108, -3}, {-1e300, INT64_MAX}, {NAN, 0}};
    for (const auto& [translation, detent] : cases)
        EXPECT_EQ(DialDragDetents::detent(translation), detent);
}

TEST(InputArbiters, ADoubleTapIsTwoQuickTapsOnOneKey) {
    AcrylicSlotTapArbiter arbiter;
    const std::tuple<const char*, double, bool, bool> taps[]{
        {"a", 1, true, false},   {"a", 1.35, true, true},  {"a", 1.4, true, false}, {"a", 1.76, true, false},
        {"b", 1.8, true, false}, {"b", 1.9, false, false}, {"b", 2, true, false}};
    for (const auto& [slot, time, isEnabled, previews] : taps)
        EXPECT_EQ(std::holds_alternative<tap_decision::Preview>(arbiter.register_(slot, time, isEnabled)),
                  previews)
            << time;
}

TEST(InputArbiters, TheGateFiresOncePerExcursion) {
    using namespace joystick_gate_event;
    JoystickGate gate;
    const std::pair<TouchTranslation, std::optional<JoystickGateEvent>> samples[]{
        {{10, -10}, Activated{JoystickDirection::up}},
        {{20, 0}, std::nullopt},
        {{7.9, 0}, std::nullopt},
        {{7.8, 0}, Rearmed{}},
        {{NAN, 0}, std::nullopt},
        {{10, 9.9}, Activated{JoystickDirection::right}}};
    for (const auto& [translation, event] : samples)
        EXPECT_TRUE(gate.update(translation, 10) == event) << translation.x;
}

TEST(InputArbiters, APressThatStrayedIsADrag) {
    JoystickPressArbiter arbiter;
    EXPECT_FALSE(arbiter.finish(10));
    arbiter.update({12, 0}, 10);
    EXPECT_FALSE(arbiter.update({0, 0}, 10));
    EXPECT_FALSE(arbiter.finish(10));
    arbiter.update({9, 0}, 10);
    EXPECT_TRUE(arbiter.finish(10));
}

TEST(InputArbiters, FrictionPulsesAlongTheRimAndRecoversFromNaN) {
    JoystickGateFriction friction;
    const std::tuple<double, double, std::optional<float>> samples[]{
        {179, 0, {}},    {-179, 0.01, {}}, {-170, 0.02, 1}, {-150, 0.03, {}},
        {-150, 0.06, 0}, {NAN, 1, {}},     {0, 2, {}},      {20, 2.01, 1}};
    for (const auto& [degrees, time, pulse] : samples) {
        const double angle = degrees * std::numbers::pi / 180;
        EXPECT_EQ(friction.update({50 * std::cos(angle), 50 * std::sin(angle)}, 50, time), pulse) << time;
    }
}

} // namespace
} // namespace velk
