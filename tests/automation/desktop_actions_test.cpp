#include "automation/application_activator.hpp"
#include "automation/deep_link_opener.hpp"
#include "automation/input_injector.hpp"
#include "automation/keep_awake_service.hpp"
#include "automation/scripted_paste.hpp"
#include "automation/system_audio_service.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/loops.hpp"

#include <gmock/gmock.h>

namespace velk::test {
namespace {

using testing::ElementsAre;

struct DesktopActions : testing::Test {
    std::string failure(Task<> task) {
        return failureOf([&] { loop.run(std::move(task)); });
    }

    ManualLoop loop;
    FakeDesktop desktop{loop};
};

TEST_F(DesktopActions, InputIsCheckedBeforeItIsPosted) {
    const InputInjector injector(desktop.input);
    using Strokes = std::vector<InjectedKeyStroke>;
    EXPECT_EQ(failureOf([&] { injector.pressKeys(Strokes(InputInjector::maximumStrokes + 1), {}); }),
              "A key sequence must contain between 1 and 64 strokes");
    EXPECT_EQ(failureOf([&] { injector.movePointer(0, NAN, {}); }), "The pointer destination is invalid");
    EXPECT_EQ(failureOf([&] { injector.pressMediaKey(-1); }), "The media key is invalid");
    injector.movePointer(3, 4, {});
    injector.click(1, AutomationTarget::process(7));

    desktop.input.onKey = [&](const auto&) { desktop.input.trusted = false; };
    EXPECT_EQ(failureOf([&] { injector.pressKeys(Strokes(InputInjector::maximumStrokes), {}); }),
              "Accessibility permission is required for input injection");
    EXPECT_EQ(failureOf([&] { injector.pressMediaKey(256); }), "Accessibility permission is required");
    EXPECT_THAT(desktop.input.events,
                ElementsAre("move 3,4", "press 1 at 3,4 to 7", "release 1 at 3,4 to 7", "key 0"));
}

TEST(InjectedScrollPhases, AreTheDesktopsIntegers) {
    EXPECT_EQ(fromRawInteger<InjectedScrollPhase>(8), InjectedScrollPhase::cancelled);
    EXPECT_EQ(fromRawInteger<InjectedScrollMomentumPhase>(3), InjectedScrollMomentumPhase::ended);
    for (const std::int64_t stranger : {0, 3, 16, -1})
        EXPECT_EQ(fromRawInteger<InjectedScrollPhase>(stranger), std::nullopt) << stranger;
    EXPECT_EQ(fromRawInteger<InjectedScrollMomentumPhase>(4), std::nullopt);

    expectJsonForm(InjectedScrollPhase::ended, "4");
    expectJsonForm(InjectedScrollMomentumPhase::changed, "2");
    EXPECT_EQ(decodeJson<InjectedScrollPhase>("1.0"), InjectedScrollPhase::began);
    for (const char* stranger : {"3", "1.5", "\"began\""})
        EXPECT_THROW(decodeJson<InjectedScrollPhase>(stranger), JsonError) << stranger;
}

TEST_F(DesktopActions, AnOverriddenActivationIsPassedOnUnchanged) {
    const ActivatedApplication chat{"com.example.chat", 7, "2.0"};
    const AutomationError refusal(AutomationFailure::launchFailed, "Not today");
    std::vector<std::string> asked;
    const ApplicationActivator activator(desktop.workspace,
                                         [&](std::string identifier) -> Task<ActivatedApplication> {
                                             asked.push_back(identifier);
                                             if (identifier != chat.bundleIdentifier)
                                                 throw refusal;
                                             co_return chat;
                                         });
    EXPECT_EQ(loop.run(activator.activate("com.example.chat")), chat);
    const auto thrown = thrownBy<AutomationError>([&] { loop.run(activator.activate("com.example.mail")); });
    EXPECT_EQ(thrown, refusal);
    EXPECT_NE(thrown, AutomationError(AutomationFailure::launchFailed, "not today"));
    EXPECT_NE(thrown, AutomationError(AutomationFailure::ioFailure, "Not today"));
    EXPECT_NE(AutomationError(AutomationFailure::launchFailed, std::string("Not\0 today", 10)),
              AutomationError(AutomationFailure::launchFailed, "Not"));
    EXPECT_THAT(asked, ElementsAre("com.example.chat", "com.example.mail"));
    EXPECT_TRUE(desktop.workspace.activated.empty());
}

TEST_F(DesktopActions, OnlyAllowedSchemesAreOpened) {
    const DeepLinkOpener opener(desktop.workspace);
    const std::set<std::string> allowed{"chat"};
    EXPECT_EQ(failure(opener.open("/tmp/a:b")), "The URL has no scheme");
    EXPECT_EQ(failure(opener.open("Chat://new", allowed)), "URL scheme Chat is not allowed");
    EXPECT_EQ(failure(opener.open("chat://new", std::set<std::string>{})), "URL scheme chat is not allowed");
    desktop.workspace.acceptsURLs = false;
    EXPECT_EQ(failure(opener.open("chat://new", allowed)), "macOS rejected the URL");
    EXPECT_THAT(desktop.workspace.openedURLs, ElementsAre("chat://new"));
}

TEST_F(DesktopActions, AFailedPasteGivesThePasteboardBack) {
    desktop.pasteboard.copy("mine");
    desktop.input.fails = true;
    EXPECT_EQ(loop.run(scriptedPaste(desktop, "dictated", {})), PasteOutcome::keyFailed);
    EXPECT_EQ(desktop.pasteboard.text(), "mine");
    desktop.pasteboard.failsToWrite = true;
    EXPECT_EQ(loop.run(scriptedPaste(desktop, "dictated", {})), PasteOutcome::writeFailed);
    EXPECT_EQ(desktop.pasteboard.text(), "mine");
}

TEST_F(DesktopActions, APasteboardThatCannotBeCopiedWholeIsNotBorrowed) {
    desktop.pasteboard.copy("mine");
    desktop.pasteboard.contents.isComplete = false;
    const auto changeCount = desktop.pasteboard.changeCount();
    EXPECT_EQ(loop.run(scriptedPaste(desktop, "dictated", {})), PasteOutcome::copyIncomplete);
    EXPECT_EQ(desktop.pasteboard.changeCount(), changeCount);
    EXPECT_TRUE(desktop.input.keys.empty());
}

TEST_F(DesktopActions, ACancelledPasteStillGivesTheTargetItsTime) {
    desktop.pasteboard.copy("mine");
    TaskScope scope(loop);
    scope.spawn([&]() -> Task<> { co_await scriptedPaste(desktop, "dictated", {}); });
    loop.drain();
    scope.cancelAll();
    loop.advance(179ms);
    EXPECT_EQ(desktop.pasteboard.text(), "dictated");
    loop.advance(1ms);
    EXPECT_EQ(desktop.pasteboard.text(), "mine");
}

TEST_F(DesktopActions, AudioFailuresAreToldApart) {
    const SystemAudioService audio(desktop.audio);
    for (const double volume : {1.01, -0.5, double{NAN}})
        EXPECT_EQ(failure(audio.setVolume(volume)),
                  "The default output device does not expose writable volume");
    desktop.audio.failsToWrite = true;
    EXPECT_EQ(failure(audio.setVolume(1)), "The output volume could not be changed");
    desktop.audio.device = {};
    EXPECT_EQ(failure(audio.setMuted(true)), "The default output device does not expose writable mute");
}

TEST_F(DesktopActions, KeepAwakeHoldsOneAssertionUntilTheLatestCountdownEnds) {
    KeepAwakeService keepAwake(desktop.power);
    loop.run(keepAwake.enable(10));
    loop.run(keepAwake.enable(30));
    EXPECT_EQ(failure(keepAwake.enable(86'401)), "Keep Awake must be between 1 second and 24 hours");
    loop.advance(29s);
    EXPECT_THAT(desktop.power.assertions, ElementsAre("VELK Zarn adapter Keep Awake"));
    loop.advance(1s);
    EXPECT_TRUE(desktop.power.assertions.empty());

    loop.run(keepAwake.enable(86'400));
    desktop.power.refuses = true;
    EXPECT_EQ(failure(keepAwake.enable(1)), "macOS rejected the Keep Awake assertion");
    EXPECT_TRUE(desktop.power.assertions.empty());
}

} // namespace
} // namespace velk::test
