#include "platform/qt/web_socket/qt_web_socket_client.hpp"
#include "support/loops.hpp"

#include <QWebSocket>
#include <QWebSocketServer>
#include <fmt/core.h>
#include <gtest/gtest.h>

namespace velk::test {
namespace {

TEST(QtWebSocket, ASendCompletesOnceItHasLeftAndFailsOnceTheSocketIsClosed) {
    RealLoop loop;
    QWebSocketServer server("peer", QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::vector<qsizetype> received;
    std::optional<int> closeCode;
    std::unique_ptr<QWebSocket> peer;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        peer.reset(server.nextPendingConnection());
        QObject::connect(peer.get(), &QWebSocket::binaryMessageReceived,
                         [&](const QByteArray& message) { received.push_back(message.size()); });
        QObject::connect(peer.get(), &QWebSocket::disconnected, [&] { closeCode = peer->closeCode(); });
    });

    QtWebSocketClient client;
    const auto socket = loop.run(client.connect(fmt::format("ws://127.0.0.1:{}/", server.serverPort())));
    // More than the socket buffers hold, and nothing comes back to wake the sender.
    loop.run(socket->send(Bytes(16 << 20, 7)), 30s);
    loop.run(socket->send(Bytes{1}), 30s);
    ASSERT_TRUE(loop.runUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<qsizetype>{16 << 20, 1}));

    socket->close(1001);
    EXPECT_THROW(loop.run(socket->send(Bytes{2})), Error);
    EXPECT_THROW(loop.run(socket->receive()), Error);
    ASSERT_TRUE(loop.runUntil([&] { return closeCode.has_value(); }));
    EXPECT_EQ(closeCode, 1001);
}

} // namespace
} // namespace velk::test
