#include "VELK_Zarn_Host/clients/mac/remote_input/remote_input_route.hpp"
#include "VELK_Zarn_Host/server/server_fixture.hpp"

#include <gmock/gmock.h>

namespace velk::test {
namespace {

using testing::ElementsAre;
using enum RemoteInputGestureKind;
using enum RemoteInputGesturePhase;
using State = RemoteInputSessionState;

struct RemoteInputRouting : Server {
    RemoteInputRouting() {
        launch([this] {
            route.emplace(server->routing(), input);
            features.remoteInput = &*route;
        });
    }
    ~RemoteInputRouting() override { server.reset(); }

    /// Its hello negotiates the features.
    std::unique_ptr<TestController> join(const std::string& id) {
        pair(id);
        return connect(id);
    }

    RemoteInputSessionStatus begin(TestController& phone, RemoteInputSurface surface) {
        phone.send(wire_payload::RemoteInputSession{{session, surface, RemoteInputSessionPhase::begin}});
        return phone.await<wire_payload::RemoteInputSessionStatus>();
    }

    void sendGesture(TestController& phone, RemoteInputGesture gesture, Duration age = {}) {
        phone.sendEnvelope({.messageID = UUID::random(),
                            .sentAt = loop.date() - age,
                            .payload = wire_payload::RemoteInputGesture{std::move(gesture)}});
    }

    std::optional<RemoteInputRoute> route;
    const UUID session = UUID::random();
};

TEST_F(RemoteInputRouting, AStaleLastSampleStillLetsGoOfTheButton) {
    const auto phone = join("anna");
    const auto status = begin(*phone, RemoteInputSurface::trackpad);
    ASSERT_EQ(status.state, State::active)
        << rawValue(*status.failure) << " " << status.recoveryMessage.value_or("");
    const UUID gesture = UUID::random();
    sendGesture(*phone, {session, gesture, drag, changed, 5, 0, 0});
    sendGesture(*phone, {session, gesture, drag, ended, 9, 0, 0}, 1s);
    phone->sync();
    EXPECT_THAT(input.events, ElementsAre("press 0 at 0,0", "move 5,0", "release 0 at 5,0"));
}

TEST_F(RemoteInputRouting, InputNamingNoOpenSessionOfItsControllerIsAnInvalidRequest) {
    const auto anna = join("anna");
    const auto ben = join("ben");
    ASSERT_EQ(begin(*anna, RemoteInputSurface::trackpad).state, State::active);
    const UUID stranger = UUID::random();
    // Anna's session, sent by Ben; and sessions that Anna never opened.
    sendGesture(*ben, {session, UUID::random(), pointer, changed, 5, 0, 0});
    sendGesture(*anna, {stranger, UUID::random(), heartbeat, changed, 0, 0, 0});
    anna->send(
        wire_payload::RemoteInputCommand{{stranger, remote_input_action::Key{RemoteKeyboardKey::tab}}});
    const auto refusal = ben->await<wire_payload::RemoteInputSessionStatus>();
    EXPECT_EQ(refusal.state, State::ended);
    EXPECT_EQ(refusal.failure, RemoteInputFailure::invalidRequest);
    for (int count = 0; count < 2; ++count) {
        const auto status = anna->await<wire_payload::RemoteInputSessionStatus>();
        EXPECT_EQ(status.sessionID, stranger);
        EXPECT_EQ(status.failure, RemoteInputFailure::invalidRequest);
        EXPECT_EQ(status.recoveryMessage, "macOS did not accept the input");
    }
    EXPECT_TRUE(input.events.empty());
}

} // namespace
} // namespace velk::test
