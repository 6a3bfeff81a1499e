#include "VELK_Zarn_Host/desktop_view/desktop_preview_service.hpp"
#include "VELK_Zarn_Host/desktop_view/grant_store.hpp"
#include "VELK_Zarn_Host/desktop_view/jpeg_encoder.hpp"
#include "base/crypto.hpp"
#include "connectivity/waiting_room.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"
#include "support/viewer/viewer.hpp"

#include <gmock/gmock.h>

namespace velk {
namespace {

using Codec = DesktopPreviewCodec;
using Reason = DesktopPreviewFailureReason;
using Tier = DesktopPreviewVideoTier;
using Path = ControllerConnectionPath;

/// Takes a second to start, and shows noise that changes unless it is still.
struct FakeCapture final : DesktopPreviewCaptureProviding {
    struct Stream final : ScreenCaptureStream {
        FakeCapture& owner;
        Sink sink;
        Timer timer;
        std::shared_ptr<Picture> picture;

        Stream(FakeCapture& owner, Sink sink) : owner(owner), sink(std::move(sink)) {
            owner.stopByItself = this->sink.onFailure;
            owner.deliverSample = this->sink.onSample;
        }
        ~Stream() override { owner.framesPerSecond = 0; }

        void updateFramesPerSecond(int rate) override {
            owner.framesPerSecond = rate;
            timer = owner.loop.every(Duration(1s) / rate, [this] {
                if (!picture || !owner.isStill) {
                    picture = std::make_shared<Picture>(owner.captured);
                    picture->y = randomBytes(picture->y.size());
                }
                // The sample may end this stream.
                FakeCapture& capture = owner;
                const auto deliver = sink.onSample;
                deliver({capture.loop.date(), capture.loop.now() + capture.runningFor, picture});
                if (const auto then = std::exchange(capture.afterSample, nullptr))
                    then();
            });
        }
    };

    explicit FakeCapture(EventLoop& loop) : loop(loop) {}

    Task<std::unique_ptr<ScreenCaptureStream>> start(int longEdge, int rate, Sink sink) override {
        captured = captureSize(size, longEdge);
        auto stream = std::make_unique<Stream>(*this, std::move(sink));
        co_await sleepFor(1s);
        if (startFailure)
            throw DesktopPreviewCaptureError(*startFailure);
        stream->updateFramesPerSecond(rate);
        co_return std::move(stream);
    }

    EventLoop& loop;
    int framesPerSecond = 0;
    bool isStill = false;
    /// The display's.
    Picture::Size size{65, 33};
    Picture::Size captured;
    /// Added to every presentation time, as if the stream had run that long.
    Duration runningFor{};
    std::optional<DesktopPreviewCaptureFailure> startFailure;
    std::function<void(const std::string&)> stopByItself;
    /// The running stream's, to add a sample of the test's own.
    std::function<void(const DesktopPreviewCapturedSample&)> deliverSample;
    /// Once, in the same turn as the next sample.
    std::function<void()> afterSample;
};

/// What one viewer has received, and the writes that it has not taken yet.
struct Link {
    std::vector<DesktopPreviewMediaPacket> packets;
    bool isStalled = false;
    std::vector<ControllerByteTransport::Completion> unfinished;
    ControllerByteTransport* transport = nullptr;

    void send(const DesktopPreviewMediaPacket& packet, std::uint8_t version) const {
        std::function(transport->onReceive)(DesktopPreviewMediaPacketCodec::encode(packet, version));
    }
    template <typename Kind>
    std::ptrdiff_t count() const {
        return std::ranges::count_if(packets,
                                     [](const auto& packet) { return std::holds_alternative<Kind>(packet); });
    }
    std::ptrdiff_t units() const { return count<media_packet::VideoAccessUnit>(); }
    std::optional<Reason> closeReason() const { return std::get<media_packet::Close>(packets.back()).reason; }
};

struct LinkTransport final : ControllerByteTransport {
    EventLoop& loop;
    Link& link;
    std::string identity;

    LinkTransport(EventLoop& loop, Link& link, std::string identity)
        : loop(loop), link(link), identity(std::move(identity)) {
        link.transport = this;
    }
    ~LinkTransport() override { link.transport = nullptr; }

    void start() override {}
    void cancel() override { report(TransportState::cancelled()); }
    std::string authenticatedIdentity() const override { return identity; }
    void send(Bytes bytes, Completion completion) override {
        link.packets.push_back(DesktopPreviewMediaPacketCodec::extractPackets(bytes).at(0));
        if (link.isStalled)
            link.unfinished.push_back(std::move(completion));
        else
            loop.post([completion] { completion(std::nullopt); });
    }
};

struct DesktopView : testing::Test {
    test::ManualLoop loop;
    test::MemorySystemLog log;
    FakeCapture capture{loop};
    std::optional<Reason> obstacle;
    std::list<Link> links;
    DesktopPreviewHostService service{loop, log, capture, [this] { return obstacle; }};

    DesktopPreviewSessionGrant grant(const std::string& controller, Codec codec = Codec::h264,
                                     int version = 3) {
        return service.grantSession(controller, Path::local, version, {{codec}, 1280, 60}).value();
    }

    /// Without a turn of the loop.
    Link& connect(const DesktopPreviewSessionGrant& granted, const std::string& controller,
                  Path route = Path::local) {
        Link& link = links.emplace_back();
        const auto version = static_cast<std::uint8_t>(granted.mediaProtocolVersion);
        service.adoptMediaConnection(std::make_unique<LinkTransport>(loop, link, "device:" + controller),
                                     route);
        link.send(media_packet::Hello{granted.sessionID, granted.oneUseToken, version}, version);
        return link;
    }

    Link& present(const DesktopPreviewSessionGrant& granted, const std::string& controller,
                  Path route = Path::local) {
        Link& link = connect(granted, controller, route);
        loop.drain();
        return link;
    }

    Link& watch(const std::string& controller, Codec codec = Codec::h264, int version = 3) {
        return present(grant(controller, codec, version), controller);
    }
};

TEST_F(DesktopView, AGrantAdmitsOnlyItsOwnControllerOnceAndInTime) {
    EXPECT_EQ(present(grant("anna"), "ben").closeReason(), Reason::invalidGrant);
    EXPECT_EQ(present(grant("anna"), "anna", Path::remote).closeReason(), Reason::invalidGrant);

    const auto spent = grant("anna");
    auto guessed = spent;
    guessed.oneUseToken[0] ^= 1;
    EXPECT_EQ(present(guessed, "anna").closeReason(), Reason::invalidGrant);
    EXPECT_EQ(present(spent, "anna").closeReason(), Reason::invalidGrant);

    const auto late = grant("anna");
    loop.advance(15'001ms);
    EXPECT_EQ(present(late, "anna").closeReason(), Reason::expiredGrant);
    EXPECT_EQ(capture.framesPerSecond, 0);
    EXPECT_TRUE(std::ranges::none_of(links, &Link::transport));
}

TEST_F(DesktopView, TenViewersAtMostAndAReconnectReplacesItsOwn) {
    const Link& first = watch("0");
    for (int viewer = 1; viewer < 10; ++viewer)
        watch(std::to_string(viewer));
    EXPECT_EQ(watch("eleventh").closeReason(), Reason::sessionUnavailable);
    EXPECT_EQ(watch("0").count<media_packet::Close>(), 0);
    EXPECT_EQ(first.closeReason(), Reason::disconnected);
}

TEST_F(DesktopView, StrangersWhoNeverPresentAGrantMakeRoomOldestFirst) {
    const Link& viewer = watch("anna");
    std::vector<Link*> strangers;
    for (std::size_t index = 0; index <= DesktopPreviewHostService::maximumUnadmitted; ++index) {
        strangers.push_back(&links.emplace_back());
        service.adoptMediaConnection(std::make_unique<LinkTransport>(loop, *strangers.back(), ""),
                                     Path::local);
    }
    loop.drain();
    EXPECT_EQ(strangers.front()->transport, nullptr);
    EXPECT_TRUE(std::ranges::all_of(strangers | std::views::drop(1), &Link::transport));
    EXPECT_NE(viewer.transport, nullptr);
    EXPECT_EQ(watch("ben").count<media_packet::Close>(), 0);
    EXPECT_EQ(strangers[1]->transport, nullptr);
}

TEST_F(DesktopView, StrangersPushOutAViewerWhoseHandshakeProvedAKeyLast) {
    Link& shaken = links.emplace_back();
    service.adoptMediaConnection(std::make_unique<LinkTransport>(loop, shaken, "device:anna"), Path::local);
    std::function(shaken.transport->onStateChange)(TransportState::ready());
    for (std::size_t index = 0; index < DesktopPreviewHostService::maximumUnadmitted; ++index)
        service.adoptMediaConnection(std::make_unique<LinkTransport>(loop, links.emplace_back(), ""),
                                     Path::local);
    loop.drain();
    EXPECT_NE(shaken.transport, nullptr);
}

// The listener's transport sets no limit of its own, and a relayed one has none either.
TEST_F(DesktopView, AConnectionHasTenSecondsForItsHandshakeAndThenAsLongAsItLikes) {
    Link& shaken = links.emplace_back();
    service.adoptMediaConnection(std::make_unique<LinkTransport>(loop, shaken, "device:anna"), Path::local);
    std::function(shaken.transport->onStateChange)(TransportState::ready());
    std::vector<Link*> silent;
    for (const Path route : {Path::local, Path::remote}) {
        silent.push_back(&links.emplace_back());
        service.adoptMediaConnection(std::make_unique<LinkTransport>(loop, *silent.back(), ""), route);
    }

    loop.advance(ControllerWireLimits::handshakeTimeLimit - 1ms);
    EXPECT_TRUE(std::ranges::all_of(silent, &Link::transport));
    loop.advance(1ms);
    EXPECT_TRUE(std::ranges::none_of(silent, &Link::transport));
    EXPECT_TRUE(std::ranges::all_of(silent, [](const Link* link) { return link->packets.empty(); }));

    loop.advance(1min);
    const auto granted = grant("anna", Codec::jpeg);
    shaken.send(media_packet::Hello{granted.sessionID, granted.oneUseToken, 1}, 1);
    loop.drain();
    EXPECT_EQ(shaken.packets, std::vector<DesktopPreviewMediaPacket>{
                                  media_packet::Status{DesktopPreviewMediaStatus::preparing}});
}

TEST_F(DesktopView, TheCaptureFollowsViewersWhoComeAndGoWhileItStarts) {
    watch("anna", Codec::jpeg).send(media_packet::Close{}, 1);
    loop.advance(5s);
    EXPECT_EQ(capture.framesPerSecond, 0);

    const Link& stills = watch("anna", Codec::jpeg);
    watch("ben");
    loop.setDate({0});
    loop.advance(4s);
    EXPECT_EQ(capture.framesPerSecond, 30);
    EXPECT_THAT(stills.count<media_packet::Frame>(), testing::AnyOf(3, 4));

    service.disconnectController("ben");
    EXPECT_EQ(capture.framesPerSecond, 1);
    obstacle = Reason::authenticationRequired;
    loop.advance(1s);
    EXPECT_EQ(*(stills.packets.end() - 2),
              DesktopPreviewMediaPacket(media_packet::Status{
                  DesktopPreviewMediaStatus::authenticationRequired, "Unlock the Mac to use Desktop View"}));
    EXPECT_EQ(capture.framesPerSecond, 0);
}

TEST_F(DesktopView, AStalledViewerResumesWithAKeyFrameAndHoldsNobodyUp) {
    Link& slow = watch("slow");
    const Link& quick = watch("quick");
    loop.advance(1500ms);
    slow.isStalled = true;
    loop.advance(2s);
    EXPECT_EQ(slow.unfinished.size(), 4U);
    EXPECT_NEAR(quick.units(), 75, 1);

    slow.packets.clear();
    slow.isStalled = false;
    for (const auto& finish : slow.unfinished)
        finish(std::nullopt);
    loop.advance(2s);
    EXPECT_TRUE(std::holds_alternative<media_packet::VideoConfiguration>(slow.packets.at(0)));
    EXPECT_EQ(test::decodeLastPicture(slow.packets).at(0.5, 0.5),
              test::decodeLastPicture(quick.packets).at(0.5, 0.5));
    EXPECT_EQ(test::decodeLastPicture(quick.packets).width, 64);
}

TEST_F(DesktopView, AViewerThatStopsReadingIsDroppedBeforeItLowersTheOthersFrameRate) {
    Link& gone = watch("gone");
    const Link& quick = watch("quick");
    loop.advance(1500ms);
    gone.isStalled = true;
    loop.advance(11s);
    EXPECT_EQ(gone.transport, nullptr);

    // Three bad windows lower the tier once, still at 30 fps; another change would wait 10 s.
    loop.advance(10s);
    const std::ptrdiff_t before = quick.units();
    loop.advance(10s);
    EXPECT_NEAR(quick.units() - before, 300, 3);
}

TEST_F(DesktopView, AnOlderViewerLowersTheModeAtOnceAndItsLeavingRaisesItLater) {
    const Link& modern = watch("modern");
    loop.advance(2s);
    watch("older", Codec::h264, 2);
    EXPECT_EQ(capture.framesPerSecond, 15);
    service.disconnectController("older");
    loop.advance(9s);
    EXPECT_EQ(capture.framesPerSecond, 15);
    loop.advance(2s);
    EXPECT_EQ(capture.framesPerSecond, 30);
    EXPECT_EQ(modern.count<media_packet::VideoConfiguration>(), 3);
    EXPECT_NO_THROW(test::decodeLastPicture(modern.packets));
}

TEST_F(DesktopView, AStillScreenCostsLittleButStillHasKeyFrames) {
    capture.isStill = true;
    const Link& early = watch("early");
    loop.advance(10s);
    EXPECT_THAT(early.units(), testing::AllOf(testing::Ge(5), testing::Le(45)));
    const Link& late = watch("late");
    loop.advance(2s);
    EXPECT_EQ(test::decodeLastPicture(late.packets).height, 32);
}

TEST_F(DesktopView, AFailedCaptureTellsItsViewersWhyAndTheNextOneStartsAfresh) {
    using enum DesktopPreviewMediaStatus;
    const auto expectEnded = [&](const Link& link, const media_packet::Status& status, Reason reason) {
        loop.advance(2s);
        EXPECT_EQ(*(link.packets.end() - 2), DesktopPreviewMediaPacket(status));
        EXPECT_EQ(link.closeReason(), reason);
        EXPECT_EQ(capture.framesPerSecond, 0);
    };
    capture.startFailure = DesktopPreviewCaptureFailure::permissionRequired;
    expectEnded(watch("anna"), {permissionRequired, "Allow Screen Recording in VELK Zarn Host"},
                Reason::permissionRequired);
    capture.startFailure = DesktopPreviewCaptureFailure::displayUnavailable;
    expectEnded(watch("anna"), {unavailable, "The main display is unavailable"}, Reason::displayUnavailable);
    capture.startFailure.reset();

    const Link& unplugged = watch("anna");
    loop.advance(2s);
    capture.stopByItself("Unplugged");
    expectEnded(unplugged, {unavailable, "Unplugged"}, Reason::captureFailed);

    const Link& forbidden = watch("anna");
    loop.advance(2s);
    obstacle = Reason::permissionRequired;
    expectEnded(forbidden, {permissionRequired, "Screen Recording permission was removed"},
                Reason::permissionRequired);
}

TEST_F(DesktopView, AFailedVideoEncoderLeavesTheStillImagesRunning) {
    capture.size = {1, 1};
    const Link& video = watch("video");
    const Link& stills = watch("stills", Codec::jpeg);
    loop.advance(4s);
    EXPECT_EQ(video.closeReason(), Reason::captureFailed);
    EXPECT_GE(stills.count<media_packet::Frame>(), 3);
    EXPECT_EQ(capture.framesPerSecond, 1);
}

TEST_F(DesktopView, PresentationTimesStartAgainWithAKeyFrameLongBeforeTheyReachADay) {
    Link& video = watch("video");
    loop.advance(2s);
    capture.runningFor = 25h;
    video.packets.clear();
    loop.advance(2s);
    EXPECT_EQ(video.count<media_packet::Close>(), 0);
    EXPECT_GT(video.units(), 30);
    ASSERT_TRUE(std::holds_alternative<media_packet::VideoConfiguration>(video.packets.at(0)));
    const auto& restart = std::get<media_packet::VideoAccessUnit>(video.packets.at(1)).frame;
    EXPECT_TRUE(restart.isKeyFrame);
    EXPECT_EQ(restart.presentationTimeMicroseconds, 0U);
}

TEST_F(DesktopView, ASampleWhoseEncodeBeginsAfterTheTimesRestartKeepsItsOwnOrigin) {
    const Link& video = watch("video");
    loop.advance(2s);
    // A busy loop takes the next sample, which restarts the times, before the last one's encode begins.
    capture.afterSample = [&] {
        capture.deliverSample(
            {loop.date(), loop.now() + Duration(12h), std::make_shared<Picture>(capture.captured)});
        capture.runningFor = 12h + 40ms;
    };
    loop.advance(2s);
    ASSERT_NE(video.transport, nullptr);
    EXPECT_GT(video.units(), 60);
    for (const auto& packet : video.packets)
        if (const auto* unit = std::get_if<media_packet::VideoAccessUnit>(&packet))
            EXPECT_LT(unit->frame.presentationTimeMicroseconds, 10'000'000U);
}

TEST_F(DesktopView, TinyStillsDoNotShrinkTheCaptureBelowWhatTheVideoEncoderTakes) {
    for (const int longEdge : {1, 2, 3}) {
        const Link& stills = present(
            service.grantSession("stills", Path::local, 3, {{Codec::jpeg}, longEdge, 1}).value(), "stills");
        const Link& video = watch("video");
        loop.advance(3s);
        EXPECT_GT(video.units(), 0) << longEdge;
        EXPECT_EQ(test::decodeLastPicture(video.packets).width, 16);
        EXPECT_GE(stills.count<media_packet::Frame>(), 1);
        service.disconnectController("stills");
        service.disconnectController("video");
    }
}

TEST_F(DesktopView, ATinyViewerOfADisplayManyTimesWiderThanHighStillGetsVideo) {
    capture.size = {4080, 240};
    for (const int longEdge : {1, 16, 17, 34}) {
        const Link& video = present(
            service.grantSession("video", Path::local, 3, {{Codec::h264}, longEdge, 30}).value(), "video");
        loop.advance(3s);
        ASSERT_GT(video.units(), 0) << longEdge;
        EXPECT_EQ(capture.captured.height, smallestCaptureSide) << longEdge;
        EXPECT_EQ(test::decodeLastPicture(video.packets).height, smallestCaptureSide) << longEdge;
        service.disconnectController("video");
    }
    // Where the long edge leaves room, it holds.
    for (const auto& [longEdge, expected] : {std::pair{35, Picture::Size{35, 2}}, {1280, {1280, 75}}})
        EXPECT_EQ(captureSize(capture.size, longEdge), expected) << longEdge;
}

TEST_F(DesktopView, ASlowViewerOfStillsGetsTheNewestAndIsDroppedEvenIfItNeverReads) {
    Link& slow = watch("slow", Codec::jpeg);
    loop.advance(1500ms);
    slow.isStalled = true;
    loop.advance(5s);
    ASSERT_EQ(slow.unfinished.size(), 1U);
    std::function(slow.unfinished[0])(std::nullopt);
    EXPECT_EQ(slow.count<media_packet::Frame>(), 2);
    EXPECT_EQ(std::get<media_packet::Frame>(slow.packets.back()).sequence, 5U);

    service.disconnectController("slow");
    loop.advance(10s);
    EXPECT_EQ(slow.transport, nullptr);
}

TEST_F(DesktopView, AViewerOfStillsWhoComesWhileOneIsTakenWaitsForTheNext) {
    const Link& first = watch("anna", Codec::jpeg);
    loop.advance(2500ms);
    ASSERT_EQ(first.count<media_packet::Frame>(), 1);

    const Link* second = nullptr;
    // Admitted after the sample came, but before its encode begins.
    capture.afterSample = [&] { second = &connect(grant("ben", Codec::jpeg), "ben"); };
    loop.advance(1s);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first.count<media_packet::Frame>(), 2);
    EXPECT_EQ(second->count<media_packet::Frame>(), 0);

    loop.advance(1s);
    ASSERT_EQ(second->count<media_packet::Frame>(), 1);
    EXPECT_EQ(second->packets.back(), first.packets.back());
}

TEST_F(DesktopView, GarbageEndsOnlyTheConnectionThatSentIt) {
    const Link& rude = watch("rude");
    const Link& polite = watch("polite");
    std::function(rude.transport->onReceive)(Bytes(64, 0xFF));
    loop.advance(2s);
    EXPECT_EQ(rude.transport, nullptr);
    EXPECT_GT(polite.units(), 0);
}

TEST(DesktopPreviewTerms, FollowWhatBothSidesCanDo) {
    const auto terms = [](std::vector<Codec> codecs, int rate, int version, bool hasEncoder = true) {
        const auto agreed =
            DesktopPreviewTerms::negotiate({std::move(codecs), 5000, rate}, version, hasEncoder);
        return agreed ? std::string(rawValue(agreed->codec)) + " " + std::to_string(agreed->maximumLongEdge) +
                            " " + std::to_string(agreed->maximumFramesPerSecond)
                      : "none";
    };
    EXPECT_EQ(terms({Codec::jpeg, Codec::h264}, 60, 3), "h264 1280 30");
    EXPECT_EQ(terms({Codec::jpeg, Codec::h264}, 60, 2), "h264 1280 15");
    EXPECT_EQ(terms({Codec::jpeg, Codec::h264}, 60, 1), "jpeg 1280 1");
    EXPECT_EQ(terms({Codec::jpeg, Codec::h264}, 60, 3, false), "jpeg 1280 1");
    EXPECT_EQ(terms({Codec::h264}, 4, 3), "none");
}

TEST(DesktopPreviewGrantStore, GivesBackTheRecordItIssuedAndOnlyOnce) {
    using Consumption = DesktopPreviewGrantStore::Consumption;
    DesktopPreviewGrantStore store;
    const Instant now(1000s);
    const DesktopPreviewTerms terms{
        .codec = Codec::jpeg, .maximumLongEdge = 1280, .maximumFramesPerSecond = 1};
    const DesktopPreviewGrantRecord anna = store.issue("anna", Path::local, terms, now);
    const DesktopPreviewGrantRecord ben = store.issue("ben", Path::local, terms, now);
    EXPECT_NE(anna, ben);
    DesktopPreviewGrantRecord later = anna;
    later.expiresAt += 1s;
    EXPECT_NE(anna, later);

    const auto spend = [&] {
        return store.consume(anna.sessionID, anna.token, "device:anna", Path::local, now);
    };
    EXPECT_EQ(spend(), Consumption(anna));
    EXPECT_EQ(spend(), Consumption(Reason::invalidGrant));
}

TEST(DesktopPreviewVideoTier, IsMadeFromTheIntegersZeroToFive) {
    for (std::int64_t raw = 0; raw <= 5; ++raw)
        EXPECT_EQ(static_cast<std::int64_t>(fromRawInteger<Tier>(raw).value()), raw);
    EXPECT_EQ(fromRawInteger<Tier>(5), Tier::fluid);
    EXPECT_EQ(fromRawInteger<Tier>(6), std::nullopt);
    EXPECT_EQ(fromRawInteger<Tier>(-1), std::nullopt);
    EXPECT_EQ(integerCasesOf(Tier{}).front(), Tier::emergency);
}

TEST(TierAdaptation, StepsDownSoonAndUpSlowly) {
    TierAdaptation adaptation;
    Tier tier = Tier::fluid;
    Instant now(1000s);
    const auto after = [&](int windows, const TierAdaptation::Window& window, Tier ceiling = Tier::fluid) {
        for (; windows > 0; --windows) {
            if (const Tier next = adaptation.evaluate(window, tier, ceiling, now += 1s);
                std::exchange(tier, next) != next)
                adaptation.noteTierChange(now);
        }
        return tier;
    };
    EXPECT_EQ(after(20, {.skipRatios = {0, 0, 0.3}}), Tier::fluid);
    EXPECT_EQ(after(3, {.deliveryDurations = {70ms}}), Tier::fluidConstrained);
    EXPECT_EQ(after(9, {.skipRatios = {0, 0.3}}), Tier::fluidConstrained);
    EXPECT_EQ(after(1, {.skipRatios = {0, 0.3}}), Tier::balanced);
    EXPECT_EQ(after(10, {.encodeDurations = {36ms}}), Tier::constrained);
    EXPECT_EQ(after(30, {.skipRatios = {0.05}}), Tier::constrained);
    EXPECT_EQ(after(14, {}), Tier::constrained);
    EXPECT_EQ(after(60, {}, tierCeiling(24)), Tier::balanced);
}

TEST(JPEGEncoder, ShrinksUntilItFits) {
    Picture noise({400, 200});
    noise.y = randomBytes(noise.y.size());
    const EncodedJPEG image = encodeJPEG(noise, 4'000);
    EXPECT_LE(image.bytes.size(), 4'000U);
    EXPECT_LT(image.size.width, 400);
    EXPECT_THROW(encodeJPEG(noise, 10), DesktopPreviewCaptureError);
}

} // namespace
} // namespace velk
