#include "support/e2e/running_host.hpp"
#include "support/viewer/painted_screen.hpp"

#include <gtest/gtest.h>

#include <ranges>

namespace velk::test {
namespace {

using enum DesktopPreviewCodec;

constexpr PaintedScreen::Quarters firstPattern{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
constexpr PaintedScreen::Quarters secondPattern{0x000000, 0x0000FF, 0xFFFF00, 0xFF0000};
constexpr Duration stallLimit = DesktopPreviewMediaConnection::stallTimeout;

struct DesktopView : testing::Test {
    DesktopView() {
        host.start();
        phone = host.pair();
    }

    std::unique_ptr<Viewer> present(const DesktopPreviewSessionGrant& grant,
                                    const ControllerIdentity& identity = {}) {
        return std::make_unique<Viewer>(loop, connectTLS(loop, host.mediaPort(), identity.key()), grant);
    }
    bool comesToShow(const Viewer& viewer, const PaintedScreen::Quarters& pattern) {
        std::size_t seen = 0;
        return loop.runUntil([&] {
            return std::exchange(seen, viewer.frameCount()) != seen &&
                   PaintedScreen::shows(decodeLastPicture(viewer.packets), pattern);
        });
    }
    bool isCapturing() const { return host.usage().hasMapped("velk-zarn-screen"); }

    RealLoop loop;
    PaintedScreen screen{loop};
    RunningHost host{loop};
    std::unique_ptr<TestController> phone;
};

TEST_F(DesktopView, BothCodecsShowTheScreenAndTheCaptureEndsWithTheLastViewer) {
    for (const DesktopPreviewCodec codec : {h264, jpeg}) {
        SCOPED_TRACE(rawValue(codec));
        screen.paint(firstPattern);
        const auto grant = Viewer::requestGrant(*phone, codec, 640);
        EXPECT_EQ(grant.codec, codec);
        auto viewer = present(grant);
        ASSERT_TRUE(comesToShow(*viewer, firstPattern));
        screen.paint(secondPattern);
        ASSERT_TRUE(comesToShow(*viewer, secondPattern));

        const DecodedPicture picture = decodeLastPicture(viewer->packets);
        EXPECT_EQ(std::pair(picture.width, picture.height), std::pair(640, 400));
        EXPECT_TRUE(isCapturing());
        viewer.reset();
        EXPECT_TRUE(loop.runUntil([&] { return !isCapturing(); }));
    }
}

TEST_F(DesktopView, AReplayedOrLateGrantShowsNothing) {
    const auto expectRefused = [&](const DesktopPreviewSessionGrant& grant) {
        const auto viewer = present(grant);
        EXPECT_TRUE(viewer->awaitClose());
        EXPECT_EQ(viewer->frameCount(), 0U);
    };
    const auto used = Viewer::requestGrant(*phone, jpeg);
    const auto viewer = present(used);
    ASSERT_TRUE(loop.runUntil([&] { return viewer->frameCount() > 0; }));
    expectRefused(used);

    const auto late = Viewer::requestGrant(*phone, jpeg);
    ASSERT_TRUE(loop.runUntil([&] { return loop.date() > late.expiresAt + 1s; }));
    expectRefused(late);
}

/// A viewer on the phone, and one on the tablet that reads only while a loop of its own runs.
struct BesideAStalledViewer : DesktopView {
    BesideAStalledViewer() {
        phone = host.connect();
        steady = present(Viewer::requestGrant(*phone, h264));
        busy = screen.keepBusy();
        stalled.emplace(ownLoop, connectTLS(ownLoop, host.mediaPort(), tablet.key()),
                        Viewer::requestGrant(*tabletControl, h264));
    }
    bool stalledHasBegun() {
        return ownLoop.waitUntil([&] { return stalled->frameCount() > 0; });
    }

    const ControllerIdentity tablet{.id = "tablet"};
    const std::unique_ptr<TestController> tabletControl = host.pair(tablet);
    std::unique_ptr<Viewer> steady;
    Timer busy;
    ManualLoop ownLoop;
    std::optional<Viewer> stalled;
};

TEST_F(BesideAStalledViewer, ItHoldsNobodyUpAndResumesWithAKeyFrame) {
    ASSERT_TRUE(stalledHasBegun());

    const auto unitAt = [](const Viewer& viewer, std::size_t index) {
        return std::get_if<media_packet::VideoAccessUnit>(&viewer.packets[index]);
    };
    constexpr std::size_t moreThanSocketsHold = 1 << 20;
    std::size_t received = 0;
    std::uint64_t latest = 0;
    ASSERT_TRUE(loop.runUntil(
        [&, next = steady->packets.size()]() mutable {
            for (; next < steady->packets.size(); ++next) {
                if (const auto* unit = unitAt(*steady, next)) {
                    received += unit->frame.bytes.size();
                    latest = unit->frame.sequence;
                }
            }
            return received > moreThanSocketsHold;
        },
        120s));

    ASSERT_TRUE(ownLoop.waitUntil([&] {
        const auto* unit = unitAt(*stalled, stalled->packets.size() - 1);
        return unit && unit->frame.sequence > latest;
    }));
    int gaps = 0;
    std::optional<std::uint64_t> previous;
    for (std::size_t index = 0; index < stalled->packets.size(); ++index) {
        const auto* unit = unitAt(*stalled, index);
        if (!unit)
            continue;
        if (previous && unit->frame.sequence != *previous + 1) {
            ++gaps;
            EXPECT_TRUE(unit->frame.isKeyFrame);
            EXPECT_TRUE(
                std::holds_alternative<media_packet::VideoConfiguration>(stalled->packets[index - 1]));
        }
        previous = unit->frame.sequence;
    }
    EXPECT_GT(gaps, 0) << "What it could not take was not kept for it";
    EXPECT_NO_THROW(decodeLastPicture(stalled->packets));
    EXPECT_NO_THROW(decodeLastPicture(steady->packets));
}

TEST_F(BesideAStalledViewer, OneThatStopsReadingForGoodIsClosedBeforeItSlowsTheOthers) {
    ASSERT_TRUE(stalledHasBegun());
    const auto mediaConnections = [&] { return host.usage().connectionCount(host.mediaPort()); };
    ASSERT_EQ(mediaConnections(), 2U);

    // Its sockets fill up first; only then do the host's writes to it stop.
    ASSERT_TRUE(loop.runUntil([&] { return mediaConnections() < 2; }, 120s));
    const Date closedAt = loop.date();
    EXPECT_EQ(mediaConnections(), 1U);

    // What the host had written is still there to read, and then the stream ends.
    ASSERT_TRUE(ownLoop.waitUntil([&] { return stalled->hasEnded(); }, 60s));
    const auto last = std::ranges::find_if(stalled->packets | std::views::reverse, [](const auto& packet) {
        return std::holds_alternative<media_packet::VideoAccessUnit>(packet);
    });
    ASSERT_NE(last, stalled->packets.rend());
    // The last write to it that completed came after this capture. Its skipped frames lower the others' tier
    // 3 s into the stall, to one still at 30 fps; 3 s after the limit they would lower it to 20 fps, and
    // further every 10 s.
    const double stalledFor =
        closedAt.secondsSince(std::get<media_packet::VideoAccessUnit>(*last).frame.capturedAt);
    EXPECT_GE(stalledFor, toSeconds(stallLimit));
    EXPECT_LT(stalledFor, toSeconds(stallLimit + 3s));

    const std::size_t frames = steady->frameCount();
    EXPECT_TRUE(loop.runUntil([&] { return steady->frameCount() > frames; }));
    EXPECT_NO_THROW(decodeLastPicture(steady->packets));
}

} // namespace
} // namespace velk::test
