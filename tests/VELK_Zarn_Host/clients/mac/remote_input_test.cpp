#include "VELK_Zarn_Host/clients/mac/remote_input/remote_input_controller.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/loops.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk {
namespace {

using testing::ElementsAre;
using enum RemoteInputGestureKind;
using enum RemoteInputGesturePhase;
using namespace remote_input_action;

struct RemoteInput : testing::Test {
    test::ManualLoop loop;
    test::FakeInput input;
    MacRemoteInputController controller{loop, input};
    const UUID session = UUID::random();
    UUID gesture = UUID::random();
    std::vector<std::string> endings;

    RemoteInput() {
        controller.onSessionExpired = [this](auto&) { endings.push_back("expired"); };
        controller.onSessionFailed = [this](auto&, auto failure, const std::string& message) {
            endings.push_back(fmt::format("{}: {}", rawValue(failure), message));
        };
        controller.beginSession({"phone", session, RemoteInputSurface::trackpad});
    }

    auto send(RemoteInputGestureKind kind, RemoteInputGesturePhase phase, double x, double y,
              double velocity = 0) {
        return controller.handleGesture({session, gesture, kind, phase, x, y, velocity}, "phone");
    }
};

TEST_F(RemoteInput, SlowMovementAddsUpAndFastMovementGoesFurther) {
    for (int step = 1; step <= 8; ++step)
        send(pointer, changed, step * 0.25, 0);
    EXPECT_EQ(input.pointer, (Point{2, 0}));
    send(pointer, ended, 2, -10, 2000);
    EXPECT_EQ(input.pointer, (Point{2, -40}));
    send(pointer, changed, 50, 50);
    EXPECT_EQ(input.pointer, (Point{2, -40})) << "a straggler of a finished gesture";
}

TEST_F(RemoteInput, ADragLetsGoHoweverItsSessionEnds) {
    const std::function<void()> endings[] = {
        [&] { send(drag, cancelled, 5, 0); },
        [&] { loop.advance(3s); },
        [&] { controller.endSessions("phone"); },
        [&] { controller.beginSession({"phone", UUID::random(), RemoteInputSurface::keyboard}); },
    };
    for (const auto& end : endings) {
        controller.beginSession({"phone", session, RemoteInputSurface::trackpad});
        gesture = UUID::random();
        input.pointer = Point{};
        input.events.clear();
        send(drag, changed, 5, 0);
        end();
        EXPECT_THAT(input.events, ElementsAre("press 0 at 0,0", "move 5,0", "release 0 at 5,0"));
    }
}

TEST_F(RemoteInput, ADragLetsGoAtItsLastSampleWhateverItsKind) {
    for (const RemoteInputGestureKind kind : allCases<RemoteInputGestureKind>()) {
        for (const RemoteInputGesturePhase phase : {ended, cancelled}) {
            gesture = UUID::random();
            input.pointer = Point{};
            input.events.clear();
            send(drag, changed, 5, 0);
            const double x = kind == heartbeat ? 0 : 5;
            EXPECT_EQ(send(kind, phase, x, 0), std::nullopt);
            EXPECT_EQ(std::ranges::count(input.events, "release 0 at 5,0"), 1)
                << rawValue(kind) << " " << rawValue(phase);
            EXPECT_EQ(input.events.back(), "release 0 at 5,0");
        }
    }
}

TEST_F(RemoteInput, AStaleLastSampleOfTheNextGestureLetsGoOfADragButAHeartbeatsDoesNot) {
    send(drag, changed, 5, 0);
    const auto stale = [&](RemoteInputGestureKind kind) {
        controller.endStaleGesture({session, UUID::random(), kind, ended, 0, 0, 0}, "phone");
    };
    stale(heartbeat);
    EXPECT_EQ(input.events.back(), "move 5,0");
    stale(scroll);
    EXPECT_EQ(input.events.back(), "release 0 at 5,0");
}

TEST(PointerMotion, AClickLetsGoWhereItPressedEvenWhenItsFirstReleaseFails) {
    test::FakeInput input;
    PointerMotion pointer(input);
    input.pointer = Point{3, 4};
    int releases = 0;
    input.refuses = [&](const std::string& event) {
        input.pointer = Point{7, 8}; // the user's own mouse
        return event.starts_with("release") && ++releases == 1;
    };
    EXPECT_FALSE(pointer.click(PointerMotion::primaryButton));
    EXPECT_THAT(input.events, ElementsAre("press 0 at 3,4", "release 0 at 3,4"));

    input.events.clear();
    EXPECT_TRUE(pointer.click(PointerMotion::secondaryButton));
    EXPECT_THAT(input.events, ElementsAre("press 1 at 7,8", "release 1 at 7,8"));
}

TEST_F(RemoteInput, AFlickCoastsUntilItSlowsOrFails) {
    send(scroll, ended, 0, -20, 1000);
    loop.advance(2s);
    EXPECT_EQ(input.scrolls.back().momentumPhase, InjectedScrollMomentumPhase::ended);
    int distance = 0;
    for (const InjectedScroll& step : input.scrolls)
        distance += step.vertical;
    EXPECT_NEAR(distance, -490, 15);

    gesture = UUID::random();
    send(scroll, ended, 0, 20, 1000);
    input.fails = true;
    loop.advance(1min);
    EXPECT_THAT(endings, ElementsAre("injectionFailed: macOS did not accept momentum scrolling"));
}

TEST_F(RemoteInput, AFlickTooSmallToHaveADirectionIsNoMovement) {
    // Subnormal: its length has no inverse.
    send(scroll, ended, 0, 1e-320, 1000);
    loop.advance(2s);
    EXPECT_THAT(input.events, ElementsAre("scroll 0,0"));

    PointerMotion pointer(input);
    EXPECT_TRUE(pointer.scroll({std::nan(""), -HUGE_VAL}));
    EXPECT_TRUE(pointer.move({HUGE_VAL, std::nan("")}));
    EXPECT_THAT(input.events, ElementsAre("scroll 0,0", "scroll 0,0"));
}

TEST_F(RemoteInput, OnlyTheOwnerTypesAndOnlyOnTheKeyboard) {
    const RemoteInputCommand hello{session, InsertText{"héllo"}};
    EXPECT_EQ(controller.handleCommand(hello, "phone"), RemoteInputFailure::invalidRequest);
    controller.beginSession({"phone", session, RemoteInputSurface::keyboard});
    EXPECT_EQ(controller.handleCommand(hello, "other"), RemoteInputFailure::invalidRequest);

    loop.advance(2s);
    EXPECT_EQ(send(heartbeat, changed, 0, 0), std::nullopt);
    loop.advance(2s);
    controller.handleCommand(hello, "phone");
    controller.handleCommand({session, InsertText{"v", {.command = true}}}, "phone");
    controller.handleCommand({session, Key{RemoteKeyboardKey::upArrow}}, "phone");
    loop.drain();
    EXPECT_THAT(input.events, ElementsAre("text héllo", "key 9 command", "key 126"));

    loop.advance(3s);
    EXPECT_THAT(endings, ElementsAre("expired"));
}

TEST_F(RemoteInput, WhatTheKeyboardSendsWaitsBehindItsTextInOrderAndWithinABound) {
    input.holdsTexts = true;
    controller.beginSession({"phone", session, RemoteInputSurface::keyboard});
    for (const RemoteInputCommandAction& action : std::initializer_list<RemoteInputCommandAction>{
             InsertText{"水火"}, Key{RemoteKeyboardKey::returnKey}, InsertText{"土"},
             Key{RemoteKeyboardKey::tab}})
        EXPECT_EQ(controller.handleCommand({session, action}, "phone"), std::nullopt);
    for (int text = 0; text < 2; ++text) {
        loop.drain();
        input.typeHeldTexts();
        loop.drain();
    }
    EXPECT_THAT(input.events, ElementsAre("text 水火", "key 36", "text 土", "key 48"));

    controller.handleCommand({session, InsertText{"金"}}, "phone");
    const RemoteInputCommand tab{session, Key{RemoteKeyboardKey::tab}};
    for (std::size_t command = 0; command < MacRemoteInputController::maximumCommandsWaiting; ++command)
        ASSERT_EQ(controller.handleCommand(tab, "phone"), std::nullopt);
    EXPECT_EQ(controller.handleCommand(tab, "phone"), RemoteInputFailure::injectionFailed);
}

TEST_F(RemoteInput, EndingAKeyboardSessionDropsWhatItHasNotTyped) {
    input.holdsTexts = true;
    const std::function<void()> endings[] = {
        [&] { controller.endSessions("phone"); },
        [&] { loop.advance(3s); },
        [&] { controller.beginSession({"phone", UUID::random(), RemoteInputSurface::trackpad}); },
        [&] {
            input.fails = true;
            input.typeHeldTexts();
            loop.drain();
            input.fails = false;
        },
    };
    for (const auto& end : endings) {
        controller.beginSession({"phone", session, RemoteInputSurface::keyboard});
        controller.handleCommand({session, InsertText{"水火"}}, "phone");
        controller.handleCommand({session, Key{RemoteKeyboardKey::returnKey}}, "phone");
        controller.handleCommand({session, InsertText{"ok"}}, "phone");
        loop.drain();
        end();
        loop.drain();
        input.typeHeldTexts();
        loop.drain();
        EXPECT_THAT(input.events, testing::IsEmpty());
    }
}

TEST_F(RemoteInput, ATextThatDoesNotGoOutEndsTheSessionAndSaysWhere) {
    controller.beginSession({"phone", session, RemoteInputSurface::keyboard});
    input.fails = true;
    EXPECT_EQ(controller.handleCommand({session, InsertText{"héllo"}}, "phone"), std::nullopt);
    loop.drain();
    EXPECT_THAT(endings, ElementsAre("injectionFailed: The character \u201Ch\u201D could not be typed"));
    EXPECT_EQ(controller.sessionOf("phone"), std::nullopt);
}

} // namespace
} // namespace velk
