#include "connectivity/relay/remote_protocol.hpp"
#include "connectivity/relay/web_socket_send_queue.hpp"
#include "support/fake_web_sockets.hpp"
#include "support/loops.hpp"

#include <gmock/gmock.h>

namespace velk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Message = WebSocket::Message;

struct SendQueue : testing::Test {
    SendQueue() { socket.isStalled = true; }

    test::ManualLoop loop;
    test::FakeWebSockets sockets;
    test::FakeWebSockets::Socket socket{sockets, "wss://relay.test/v1/relay/H"};
    RemoteWebSocketSendQueue anna{loop, socket};
    RemoteWebSocketSendQueue ben{loop, socket};
};

TEST_F(SendQueue, EachSessionHasOneMessageInFlightAndTheRestLeaveInOrder) {
    for (std::uint8_t message = 1; message <= 4; ++message)
        anna.enqueue({message});
    ben.enqueue({9});
    loop.drain();
    EXPECT_THAT(socket.sent, ElementsAre(Message(Bytes{1}), Message(Bytes{9})));

    socket.resume();
    loop.drain();
    EXPECT_THAT(socket.sent, ElementsAre(Message(Bytes{1}), Message(Bytes{9}), Message(Bytes{2}),
                                         Message(Bytes{3}), Message(Bytes{4})));
    EXPECT_THAT(socket.closeCodes, IsEmpty());

    // Idle again, it starts anew.
    anna.enqueue({5});
    loop.drain();
    EXPECT_EQ(socket.sent.back(), Message(Bytes{5}));
}

TEST_F(SendQueue, ARelayThatTakesNothingIsRefusedPastTheBound) {
    constexpr std::size_t packet = 98'304;
    std::size_t queued = 0;
    for (; queued + packet <= RemoteWebSocketSendQueue::maximumPendingBytes; queued += packet)
        anna.enqueue(Bytes(packet));
    EXPECT_THROW(anna.enqueue(Bytes(packet)), ControllerRemoteError);
    ben.enqueue(Bytes(packet));

    // What has left makes room again.
    socket.resume();
    loop.drain();
    socket.isStalled = true;
    anna.enqueue(Bytes(packet));
    EXPECT_THAT(socket.closeCodes, IsEmpty());
}

TEST_F(SendQueue, AFailedSendDropsTheRestAndClosesTheSocketAsGoingAway) {
    for (std::uint8_t message = 1; message <= 3; ++message)
        anna.enqueue({message});
    loop.drain();
    socket.isBroken = true;
    socket.resume();
    loop.drain();
    EXPECT_THAT(socket.sent, ElementsAre(Message(Bytes{1})));
    EXPECT_THAT(socket.closeCodes, ElementsAre(1001));
    EXPECT_THROW(loop.run(socket.receive()), Error);

    // Later messages are still taken, and fail on the closed socket in turn.
    anna.enqueue({4});
    ben.enqueue({5});
    loop.drain();
    EXPECT_THAT(socket.sent, ElementsAre(Message(Bytes{1})));
}

} // namespace
} // namespace velk
