#include "support/e2e/running_host.hpp"
#include "support/viewer/painted_screen.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

namespace velk::test {
namespace {

using enum DesktopPreviewCodec;

constexpr PaintedScreen::Quarters firstPattern{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
constexpr PaintedScreen::Quarters secondPattern{0x000000, 0x0000FF, 0xFFFF00, 0xFF0000};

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

/// A busy screen with two viewers: one that reads, and one that reads only while a loop of its own runs.
struct BesideAStalledViewer : DesktopView {
    void SetUp() override {
        tabletControl = host.pair(tablet);
        phone = host.connect();
        steady = present(Viewer::requestGrant(*phone, h264));
        busy = screen.keepBusy();
        stalled.emplace(ownLoop, connectTLS(ownLoop, host.mediaPort(), tablet.key()),
                        Viewer::requestGrant(*tabletControl, h264));
        ASSERT_TRUE(ownLoop.waitUntil([&] { return stalled->frameCount() > 0; }));
    }

    const ControllerIdentity tablet{.id = "tablet"};
    std::unique_ptr<TestController> tabletControl;
    std::unique_ptr<Viewer> steady;
    Timer busy;
    ManualLoop ownLoop;
    std::optional<Viewer> stalled;
};

TEST_F(BesideAStalledViewer, NobodyIsHeldUpAndItResumesWithAKeyFrame) {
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

TEST_F(BesideAStalledViewer, OneThatStopsReadingIsClosedBeforeItSlowsTheOthers) {
    // Its loop never runs again. Had it stayed, the others would be down to a third of their rate by now, and
    // falling every 10 s.
    loop.runFor(30s);
    const std::size_t before = steady->frameCount();
    loop.runFor(6s);
    const double framesPerSecond = static_cast<double>(steady->frameCount() - before) / 6;
    EXPECT_GT(framesPerSecond, 15);
    fmt::print("{:.1f} fps beside a viewer that stopped reading\n", framesPerSecond);
}

} // namespace
} // namespace velk::test
