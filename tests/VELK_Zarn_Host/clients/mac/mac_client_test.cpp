#include "VELK_Zarn_Host/clients/mac/mac_client_adapter.hpp"
#include "VELK_Zarn_Host/clients/mac/mac_client_state.hpp"
#include "VELK_Zarn_Host/clients/mac/mac_error.hpp"
#include "domain/client/built_in_manifests.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <gmock/gmock.h>

namespace velk {
namespace {

using testing::ElementsAre;
using enum ClientInteractionType;

struct FakeShell final : DesktopShell {
    std::vector<std::string>& events;
    Signal<> focus;
    explicit FakeShell(std::vector<std::string>& events) : events(events) {}

    bool note(std::string event) { return events.push_back(std::move(event)), true; }
    bool performWindowAction(WindowAction action) override {
        return note("window " + std::to_string(int(action)));
    }
    const Signal<>& focusChanged() const override { return focus; }
    bool toggleShowDesktop() override { return note("desktop"); }
    bool postKey(Key key, bool down) override {
        return note((down ? "hold " : "free ") + std::to_string(int(key)));
    }
    Task<bool> lockScreen() override { co_return false; }
    Task<std::optional<Bytes>> applicationIcon(InstalledApplication application, int) override {
        co_return toBytes(application.name);
    }
};

struct MacClient : testing::Test {
    test::TestContext<> context;
    test::ManualLoop& loop = context.loop;
    test::FakeDesktop desktop{loop};
    FakeShell shell{desktop.input.events};
    MacClientAdapter mac{context, desktop, shell, BuiltInClientManifests::mac()};
    std::vector<ClientStateSnapshot> published;

    MacClient() {
        mac.onState = [this](const ClientStateSnapshot& state) { published.push_back(state); };
        mac.start();
        loop.drain();
    }

    ClientActionResult perform(std::string behavior, ClientInteraction interaction = {},
                               std::optional<std::string> target = {}) {
        std::optional<ClientActionResult> answer;
        mac.onActionResult = [&](const ClientActionResult& result) { answer = result; };
        mac.execute({ClientID::mac, std::move(behavior), std::move(target), {}, std::move(interaction)},
                    UUID::random());
        EXPECT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
        return answer.value();
    }

    void stream(std::string behavior, ClientInteraction interaction) {
        mac.realtime({.clientID = ClientID::mac,
                      .behaviorID = std::move(behavior),
                      .interaction = std::move(interaction)});
    }
};

TEST_F(MacClient, EachBehaviourDoesItsThingAndSaysSo) {
    constexpr auto huge = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* behavior;
        ClientInteraction interaction;
        const char* detail;
        std::optional<ClientActionFailure> failure;
        std::vector<std::string> events;
    } cases[] = {
        {"mac.media.previous", {}, "Previous media", {}, {"media 18"}},
        {"mac.media.playPause", {}, "Play/Pause", {}, {"media 16"}},
        {"mac.escape", {}, "Escape", {}, {"key 53"}},
        {"mac.spotlight", {}, "Spotlight", {}, {"hold 2", "free 2"}},
        {"mac.siri", {}, "Siri listening", {}, {"hold 3", "free 3"}},
        {"mac.displayBrightness",
         {dial, huge},
         "Brightness adjusted",
         {},
         {"media 3", "media 3", "media 3", "media 3"}},
        {"mac.joystick", {.type = select, .optionID = "restore"}, "Window restored", {}, {"window 3"}},
        {"mac.joystick",
         {.type = select, .optionID = "pointerClick"},
         "Clicked",
         {},
         {"press 0 at 0,0", "release 0 at 0,0"}},
        {"mac.joystick",
         {.type = select, .optionID = "spin"},
         "Unknown joystick action",
         ClientActionFailure::invalidRequest},
        {"mac.keepAwake",
         {.type = select, .optionID = "60"},
         "Choose a Keep Awake duration",
         ClientActionFailure::invalidRequest},
        {"mac.displayBrightness",
         {},
         "Unsupported Mac behavior mac.displayBrightness",
         ClientActionFailure::unsupportedAction},
        {"mac.return", {}, "focusedApplicationUnavailable", ClientActionFailure::internalFailure},
        {"mac.lockScreen", {}, "internalFailure", ClientActionFailure::internalFailure},
        {"client.slot.2", {}, "An application ID is required", ClientActionFailure::invalidRequest},
    };
    for (const auto& [behavior, interaction, detail, failure, events] : cases) {
        const ClientActionResult result = perform(behavior, interaction);
        EXPECT_EQ(result.detail, detail);
        EXPECT_EQ(result.failure, failure) << behavior;
        EXPECT_EQ(result.resultingState.has_value(), !failure) << behavior;
        EXPECT_EQ(std::exchange(desktop.input.events, {}), events) << behavior;
    }
    desktop.input.trusted = false;
    EXPECT_EQ(perform("mac.media.next").failure, ClientActionFailure::permissionDenied);
}

TEST_F(MacClient, ReturnSaysWhereItWentAndNotesWhyItCouldNot) {
    MacRemoteCommandController commands(context.observability, desktop, shell);
    const auto pressReturn = [&] { return test::failureOf([&] { commands.pressReturn(); }); };
    EXPECT_EQ(pressReturn(), "focusedApplicationUnavailable");
    const ProcessID notes = desktop.workspace.startInFront("com.example.notes");
    desktop.input.trusted = false;
    EXPECT_EQ(pressReturn(), "permissionDenied");
    desktop.input.trusted = true;
    desktop.input.fails = true;
    EXPECT_EQ(pressReturn(), "keyEventUnavailable");
    desktop.input.fails = false;
    EXPECT_EQ(commands.pressReturn(), (MacReturnTarget{notes, "com.example.notes", "notes"}));
    EXPECT_EQ(perform("mac.return").detail, "Return sent to notes");

    loop.drain();
    std::vector<std::string> noted;
    for (const auto& entry : context.systemLog.entries) {
        if (const auto code = entry.line.find("code=mac.return"); code != std::string::npos)
            noted.push_back(entry.line.substr(code));
    }
    EXPECT_THAT(noted, ElementsAre("code=mac.return.line72.error", "code=mac.return.line68.error",
                                   "code=mac.return.line77.error"));
}

TEST_F(MacClient, VolumeStepsAreBoundedAndOutsideChangesArePublishedOnce) {
    const auto shown = [&] { return published.back().behaviorStates.at("mac.systemVolume").displayValue; };
    EXPECT_EQ(perform("mac.systemVolume", {dial, 1000}).resultingState, published.back());
    EXPECT_EQ(shown(), "58%");
    stream("mac.systemVolume", {dial, -1});
    stream("mac.systemVolume", {dial, -2});
    loop.drain();
    EXPECT_EQ(shown(), "52%");

    published.clear();
    desktop.audio.device.volume = std::nan("");
    loop.advance(10s);
    ASSERT_EQ(published.size(), 1U);
    EXPECT_EQ(shown(), std::nullopt);
    EXPECT_EQ(perform("mac.systemVolume", {dial, 1}).detail, "unsupportedOutput");
}

// A dial sends faster than the sound server answers; each sample once replayed its own change and state.
TEST_F(MacClient, DialSamplesThatComeWhileATurnWaitsAreAddedIntoIt) {
    const auto shown = [&] { return published.back().behaviorStates.at("mac.systemVolume").displayValue; };
    published.clear();
    desktop.input.events.clear();
    // Each sample keeps its steps, up to its own bound.
    for (int sample = 0; sample < 3; ++sample) {
        stream("mac.systemVolume", {dial, -3});
        stream("mac.displayBrightness", {dial, 1000});
    }
    loop.drain();
    ASSERT_EQ(published.size(), 1U);
    EXPECT_EQ(shown(), "32%");
    EXPECT_EQ(desktop.input.events, std::vector<std::string>(3 * maximumDialSteps, "media 2"));

    published.clear();
    desktop.input.events.clear();
    for (int sample = 0; sample < 1000; ++sample) {
        stream("mac.systemVolume", {dial, 1});
        stream("mac.displayBrightness", {dial, 1});
    }
    loop.drain();
    ASSERT_EQ(published.size(), 1U);
    EXPECT_EQ(shown(), "100%");
    EXPECT_EQ(desktop.input.events, std::vector<std::string>(largestPendingDialSteps, "media 2"));

    // Steps that cancel out still show the state that the dial asked for.
    stream("mac.systemVolume", {dial, 1});
    stream("mac.systemVolume", {dial, -1});
    loop.drain();
    ASSERT_EQ(published.size(), 2U);
    EXPECT_EQ(shown(), "100%");
}

TEST_F(MacClient, KeepAwakeEndsByItselfAndSurvivesAFailedChange) {
    EXPECT_EQ(perform("mac.keepAwake", {.type = select, .optionID = "+900"}).detail, "Keep Awake: 15 min");
    desktop.power.refuses = true;
    EXPECT_FALSE(perform("mac.keepAwake", {.type = select, .optionID = "7200"}).success);
    EXPECT_EQ(published.back().behaviorStates.at("mac.keepAwake").selectedOptionID, "900");
    EXPECT_EQ(desktop.power.assertions.size(), 1U);

    loop.advance(15min);
    EXPECT_EQ(published.back().behaviorStates.at("mac.keepAwake").displayValue, "Off");
    EXPECT_TRUE(desktop.power.assertions.empty());
}

TEST_F(MacClient, ListsApplicationsByNameWithTheirPlacesAndOpensOnlyInstalledOnes) {
    desktop.workspace.install("org.zed").name = "Zed";
    desktop.workspace.install("org.atlas").name = "atlas";
    desktop.workspace.install("org.helper").isListed = false;
    writeFileAtomically(context.paths.home / "Library/Preferences/com.apple.dock.plist",
                        R"(<plist version="1.0"><dict>
        <key>persistent-apps</key><array><string>spacer</string>
        <dict><key>tile-data</key><dict><key>bundle-identifier</key><string>org.atlas</string></dict></dict></array></dict></plist>)");

    desktop.workspace.start("org.zed");
    const ClientActionResult opened = perform("resource.open", {}, "org.zed");
    EXPECT_EQ(opened.detail, "Opened Zed");
    const auto resources = opened.resultingState.value().resources;
    ASSERT_EQ(resources.size(), 2U);
    EXPECT_EQ(toJson(resources[0].metadata), R"({"application.dockIndex":"0"})"_json);
    EXPECT_EQ(toJson(resources[1].metadata), R"({"application.recentIndex":"0"})"_json);
    EXPECT_EQ(resources[1].phase, ClientResourcePhase::active);
    EXPECT_EQ(loop.run(mac.asset({ClientID::mac, *resources[1].iconToken})).value().data, toBytes("Zed"));

    EXPECT_FALSE(loop.run(mac.asset({ClientID::mac, "/etc/passwd"})));
    EXPECT_EQ(perform("resource.open", {}, "/bin/sh").failure, ClientActionFailure::targetNotFound);

    desktop.workspace.activate(desktop.workspace.start("org.atlas"));
    shell.focus.emit();
    loop.drain();
    EXPECT_EQ(published.back().selectedResourceID, "org.atlas") << "without waiting for the next poll";
}

TEST(MacClientState, PlacesInTheDockAndAmongRecentApplicationsAreThoseOfTheFirstMention) {
    const std::vector<MacApplicationDescriptor> catalog{{"org.both"}, {"org.neither"}, {"org.twice"}};
    const MacApplicationSourcesSnapshot sources{
        .dockBundleIdentifiers = {"org.gone", "org.both"},
        .recentBundleIdentifiers = {"org.twice", "org.both", "org.twice"}};
    const auto resources = macClientState({}, catalog, sources, MacKeepAwakeDuration::off).resources;
    ASSERT_EQ(resources.size(), 3U);
    EXPECT_EQ(toJson(resources[0].metadata),
              R"({"application.dockIndex":"1", "application.recentIndex":"1"})"_json);
    EXPECT_TRUE(resources[1].metadata.empty());
    EXPECT_EQ(toJson(resources[2].metadata), R"({"application.recentIndex":"0"})"_json);
}

TEST_F(MacClient, TheJoystickStopsWhenItsSamplesDo) {
    stream("mac.joystick.pointer", {.type = joystickMove, .x = 0.15});
    loop.advance(1s);
    EXPECT_EQ(desktop.input.pointer, (Point{1, 0})) << "a slow stick still gets somewhere";

    desktop.input.events.clear();
    for (int sample = 0; sample < 5; ++sample) {
        stream("mac.joystick.arrows", {.type = select, .optionID = "left"});
        loop.advance(100ms);
    }
    stream("mac.joystick.scroll", {joystickRelease});
    loop.advance(1s);
    EXPECT_THAT(desktop.input.events, ElementsAre("key 123", "key 123", "key 123"));
}

} // namespace
} // namespace velk
