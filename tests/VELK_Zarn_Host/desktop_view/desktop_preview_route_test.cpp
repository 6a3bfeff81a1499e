#include "VELK_Zarn_Host/desktop_view/desktop_preview_route.hpp"
#include "VELK_Zarn_Host/server/server_fixture.hpp"

namespace velk::test {
namespace {

using enum DesktopPreviewFailureReason;

/// A grant alone captures nothing.
struct UnusedCapture final : DesktopPreviewCaptureProviding {
    Task<std::unique_ptr<ScreenCaptureStream>> start(int, int, Sink) override {
        throw std::logic_error("Nobody is watching");
    }
};

struct DesktopViewRequests : Server {
    DesktopViewRequests() {
        relaunch();
        pair("anna");
        phone = connect("anna");
    }

    void relaunch() {
        phone.reset();
        route.reset();
        server.emplace(context, HostServer::Platform{
                                    network, keychain, console, input,
                                    [this] { return HostPermissions{.screenRecordingGranted = isPermitted}; },
                                    "Desk"});
        route.emplace(server->routing(),
                      DesktopPreviewRoute::Platform{mediaNetwork, capture, context.systemLog,
                                                    [this] { return isPermitted; },
                                                    [this] { return console.reading.hasDisplay; },
                                                    [this] { server->refreshPermissions(); }});
        server->start({.desktopPreview = &*route});
        loop.drain();
    }

    void ask(DesktopPreviewSessionRequest request = {{DesktopPreviewCodec::jpeg}, 1280, 1}) {
        phone->send(wire_payload::DesktopPreviewSessionRequest{std::move(request)});
    }
    std::ptrdiff_t refusals() {
        return std::ranges::count(phone->takeTypes(), "desktopPreviewSessionFailure");
    }
    void expectRefusal(const DesktopPreviewSessionFailure& expected) {
        EXPECT_EQ(toJson(phone->await<wire_payload::DesktopPreviewSessionFailure>()), toJson(expected));
    }

    MemoryNetwork mediaNetwork;
    UnusedCapture capture;
    bool isPermitted = true;
    std::optional<DesktopPreviewRoute> route;
    std::unique_ptr<TestController> phone;
};

TEST_F(DesktopViewRequests, AreRefusedForTheFirstThingInTheWay) {
    isPermitted = false;
    console.reading.isLocked = true;
    loop.advance(2s);
    ask({{DesktopPreviewCodec::jpeg}, 0, 1});
    expectRefusal({unsupported});
    ask();
    expectRefusal({permissionRequired, "Allow Screen Recording in VELK Zarn Host"});
    isPermitted = true;
    ask();
    expectRefusal({authenticationRequired, "Unlock the Mac to view its screen"});

    // A display that has gone is not one whose recording needs allowing, though it cannot be recorded.
    console.reading.hasDisplay = false;
    isPermitted = false;
    ask();
    expectRefusal({displayUnavailable});
}

// The host's own flags are read only now and then, and a request must not wait for them.
TEST_F(DesktopViewRequests, AskForScreenRecordingWhenTheyComeAndARefusalRefreshesTheHostsFlags) {
    ASSERT_TRUE(server->permissions().screenRecordingGranted);
    isPermitted = false;
    ask();
    expectRefusal({permissionRequired, "Allow Screen Recording in VELK Zarn Host"});
    EXPECT_FALSE(server->permissions().screenRecordingGranted);

    isPermitted = true;
    ask();
    EXPECT_EQ(phone->await<wire_payload::DesktopPreviewSessionGrant>().codec, DesktopPreviewCodec::jpeg);
}

TEST_F(DesktopViewRequests, WaitOneAtATimeForTheDisplayToWake) {
    console.reading.areDisplaysAsleep = true;
    loop.advance(2s);
    ask();
    ask();
    expectRefusal({sessionUnavailable, "The Mac is finishing another readiness request"});
    expectRefusal({displayUnavailable});

    ask();
    phone->sync();
    console.reading.areDisplaysAsleep = false;
    EXPECT_EQ(phone->await<wire_payload::DesktopPreviewSessionGrant>().codec, DesktopPreviewCodec::jpeg);
}

TEST_F(DesktopViewRequests, FromAControllerThatHasJustPairedWaitForItsKeyToBeListenedFor) {
    server->forgetController("anna");
    EXPECT_EQ(server->ports()->media, 0);
    const auto pairing = pair("ben");
    phone = connect("ben");
    ask();
    EXPECT_EQ(server->ports()->media, 0);
    EXPECT_EQ(phone->await<wire_payload::DesktopPreviewSessionGrant>().codec, DesktopPreviewCodec::jpeg);
    EXPECT_NE(server->ports()->media, 0);
}

TEST_F(DesktopViewRequests, WaitForTheMediaListenerThatAKeyringUnlockedLaterOpens) {
    keychain.isLocked = true;
    relaunch();
    loop.advance(5s);
    ASSERT_TRUE(server->ports());
    EXPECT_EQ(server->ports()->media, 0);
    phone = connect("anna");
    ask();
    expectRefusal({sessionUnavailable});

    keychain.isLocked = false;
    loop.advance(10s);
    EXPECT_NE(server->ports()->media, 0);
    ask();
    EXPECT_EQ(phone->await<wire_payload::DesktopPreviewSessionGrant>().codec, DesktopPreviewCodec::jpeg);
}

TEST_F(DesktopViewRequests, EachWaitsForTheMediaListenerForTwoSecondsOfItsOwn) {
    keychain.isLocked = true;
    relaunch();
    loop.advance(5s);
    phone = connect("anna");
    ask();
    loop.advance(1500ms);
    ask();
    loop.advance(600ms);
    EXPECT_EQ(refusals(), 1);
    loop.advance(1500ms);
    EXPECT_EQ(refusals(), 1);
}

TEST_F(DesktopViewRequests, ThoseWaitingForTheListenerKeepTheirPlacesAmongTheSessionsOpenRequests) {
    keychain.isLocked = true;
    relaunch();
    loop.advance(5s);
    phone = connect("anna");
    for (std::size_t request = 0; request < ControllerWireLimits::maximumOpenRequests; ++request)
        ask();
    loop.drain();
    EXPECT_EQ(refusals(), 0);
    ask();
    loop.drain();
    EXPECT_EQ(refusals(), 1) << "refused at once, before the others' wait is over";

    loop.advance(2s);
    EXPECT_EQ(refusals(), static_cast<std::ptrdiff_t>(ControllerWireLimits::maximumOpenRequests));
    ask();
    loop.drain();
    EXPECT_EQ(refusals(), 0) << "a wait that ended gave its place back";
}

} // namespace
} // namespace velk::test
