#include "platform/limits.hpp"
#include "platform/qt/web_socket/qt_web_socket_client.hpp"
#include "platform/web_socket/loopback_certificate.hpp"
#include "support/loops.hpp"

#include <QCryptographicHash>
#include <QSslSocket>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <fmt/core.h>
#include <gtest/gtest.h>

namespace velk::test {
namespace {

/// The relay is reached over TLS, which adds a buffer of its own below the WebSocket's.
struct QtWebSocket : testing::TestWithParam<bool> {
    bool isSecure() const { return GetParam(); }
    std::string url(quint16 port) const {
        return fmt::format("{}://127.0.0.1:{}/", isSecure() ? "wss" : "ws", port);
    }

    void SetUp() override {
        if (certificate)
            server.setSslConfiguration(certificate->serverConfiguration());
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    }

    RealLoop loop;
    std::optional<LoopbackCertificate> certificate{isSecure() ? std::make_optional<LoopbackCertificate>()
                                                              : std::nullopt};
    /// The peer each test talks to.
    QWebSocketServer server{"peer",
                            isSecure() ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode};
};

TEST_P(QtWebSocket, ASendCompletesOnceItHasLeftAndFailsOnceTheSocketIsClosed) {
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
    const auto socket = loop.run(client.connect(url(server.serverPort())));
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

TEST_P(QtWebSocket, APeerThatSendsFasterThanItIsReadIsHeldBackAndNothingIsLost) {
    constexpr int count = 16 * 1024;
    constexpr qsizetype size = 4096;
    std::unique_ptr<QWebSocket> peer;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        peer.reset(server.nextPendingConnection());
        for (int index = 0; index < count; ++index)
            peer->sendBinaryMessage(QByteArray(size, static_cast<char>(index)));
    });

    QtWebSocketClient client;
    const auto socket = loop.run(client.connect(url(server.serverPort())));
    // Each frame has a head of four bytes.
    constexpr qint64 sent = count * (size + 4);
    qint64 mostAhead = 0;
    for (int index = 0; index < count; ++index) {
        const auto message = loop.run(socket->receive());
        ASSERT_EQ(std::get<Bytes>(message), Bytes(size, static_cast<std::uint8_t>(index)));
        mostAhead = std::max(mostAhead, sent - peer->bytesToWrite() - (index + 1) * (size + 4));
    }
    // The sockets' buffers on both ends, which the system sizes, and what waits to be received. Over TLS, the
    // peer's WebSocket tells nothing of what waits in its socket.
    constexpr qint64 socketBuffers = 20 << 20;
    if (!isSecure())
        EXPECT_LT(mostAhead, socketBuffers + static_cast<qint64>(WebSocketLimits::pauseBytes));
}

TEST_P(QtWebSocket, ASendCompletesWhileThePeerIsHeldBack) {
    std::unique_ptr<QWebSocket> peer;
    std::size_t received = 0;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        peer.reset(server.nextPendingConnection());
        QObject::connect(peer.get(), &QWebSocket::binaryMessageReceived, [&] { ++received; });
        for (std::size_t index = 0; index < 4 * WebSocketLimits::pauseMessages; ++index)
            peer->sendBinaryMessage(QByteArray(4096, 'a'));
    });

    QtWebSocketClient client;
    const auto socket = loop.run(client.connect(url(server.serverPort())));
    // Nothing is received meanwhile, so the socket stops reading.
    loop.runFor(1s);
    loop.run(socket->send(Bytes{1}), 30s);
    // Sent is not yet read by the peer, which runs on the same loop.
    EXPECT_TRUE(loop.runUntil([&] { return received == 1; }));
}

// As the relay connection does, a slice of messages a turn: each taken below half the pause level used to
// ask for a resume, and a stale one un-paused the socket once the first had filled it again.
TEST_P(QtWebSocket, ManyMessagesTakenASliceATurnAreAllReceived) {
    constexpr std::size_t count = 400'000;
    std::unique_ptr<QWebSocket> peer;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        peer.reset(server.nextPendingConnection());
        for (std::size_t index = 0; index < count; ++index)
            peer->sendBinaryMessage(QByteArray());
    });

    QtWebSocketClient client;
    const auto socket = loop.run(client.connect(url(server.serverPort())));
    const auto takeAll = [](WebSocket& socket) -> Task<std::size_t> {
        std::size_t taken = 0;
        for (; taken < count; ++taken) {
            co_await socket.receive();
            if (taken % 16 == 15)
                co_await yield();
        }
        co_return taken;
    };
    EXPECT_EQ(loop.run(takeAll(*socket), 120s), count);
}

// A message larger than what the socket reads ahead is parsed only once all of it has been read.
TEST_P(QtWebSocket, TheLargestMessageArrivesAndSoDoesTheNextOne) {
    std::unique_ptr<QWebSocket> peer;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        peer.reset(server.nextPendingConnection());
        peer->sendBinaryMessage(QByteArray(WebSocketLimits::maximumMessageBytes, 'a'));
        peer->sendBinaryMessage(QByteArray(1, 'b'));
    });

    QtWebSocketClient client;
    const auto socket = loop.run(client.connect(url(server.serverPort())));
    EXPECT_EQ(std::get<Bytes>(loop.run(socket->receive(), 30s)).size(), WebSocketLimits::maximumMessageBytes);
    EXPECT_EQ(std::get<Bytes>(loop.run(socket->receive(), 30s)), Bytes{'b'});
}

/// Answers the opening handshake and then reads nothing more.
class DeafPeer final : public QTcpServer {
public:
    explicit DeafPeer(const LoopbackCertificate* certificate, bool pings = false)
        : certificate_(certificate), pings_(pings) {
        listen(QHostAddress::LocalHost);
    }

    std::unique_ptr<QSslSocket> connection;
    /// Of the pings it has sent.
    qint64 pingBytes = 0;

private:
    void incomingConnection(qintptr descriptor) override {
        connection = std::make_unique<QSslSocket>();
        // Otherwise Qt reads on into memory of its own, whether asked or not.
        connection->setReadBufferSize(4096);
        connection->setSocketDescriptor(descriptor);
        QObject::connect(connection.get(), &QSslSocket::readyRead, [this] { answer(); });
        if (certificate_) {
            connection->setSslConfiguration(certificate_->serverConfiguration());
            connection->startServerEncryption();
        }
    }

    void answer() {
        if (!connection->canReadLine() ||
            !QObject::disconnect(connection.get(), &QSslSocket::readyRead, nullptr, nullptr))
            return;
        QByteArray key;
        while (connection->canReadLine()) {
            const QByteArray line = connection->readLine().trimmed();
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                .toBase64();
        connection->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: " +
                          accept + "\r\n\r\n");
        if (!pings_)
            return;
        QObject::connect(connection.get(), &QSslSocket::bytesWritten, [this] { ping(); });
        QObject::connect(connection.get(), &QSslSocket::encryptedBytesWritten, [this] { ping(); });
        ping();
    }

    /// Pings of the largest size, a batch whenever the last has nearly left, up to a bound.
    void ping() {
        constexpr qsizetype batch = 1000;
        constexpr qsizetype payload = 125;
        constexpr qint64 most = 256 << 20;
        if (pingBytes > most ||
            connection->bytesToWrite() + connection->encryptedBytesToWrite() > batch * (payload + 2) / 2)
            return;
        QByteArray frame(payload + 2, 'p');
        frame[0] = static_cast<char>(0x89);
        frame[1] = static_cast<char>(payload);
        const QByteArray pings = frame.repeated(batch);
        connection->write(pings);
        pingBytes += pings.size();
    }

    const LoopbackCertificate* certificate_;
    bool pings_;
};

TEST_P(QtWebSocket, ASendCutOffBeforeItHasLeftFails) {
    DeafPeer peer(certificate ? &*certificate : nullptr);
    QtWebSocketClient client;
    const auto socket = loop.run(client.connect(url(peer.serverPort())));
    bool isDone = false;
    bool hasFailed = false;
    TaskScope sending(loop);
    sending.spawn([](WebSocket& socket, bool& isDone, bool& hasFailed) -> Task<> {
        try {
            co_await socket.send(Bytes(64 << 20, 7));
        } catch (const Error&) {
            hasFailed = true;
        }
        isDone = true;
    }(*socket, isDone, hasFailed));
    loop.runFor(1s);
    ASSERT_FALSE(isDone);
    peer.connection->abort();
    ASSERT_TRUE(loop.runUntil([&] { return isDone; }));
    EXPECT_TRUE(hasFailed);
}

TEST_P(QtWebSocket, APeerThatPingsAndNeverReadsIsCutOff) {
    DeafPeer peer(certificate ? &*certificate : nullptr, true);
    QtWebSocketClient client;
    const auto socket = loop.run(client.connect(url(peer.serverPort())));
    bool hasFailed = false;
    TaskScope receiving(loop);
    receiving.spawn([](WebSocket& socket, bool& hasFailed) -> Task<> {
        try {
            co_await socket.receive();
        } catch (const Error&) {
            hasFailed = true;
        }
    }(*socket, hasFailed));
    // Far more than the buffers of both ends hold, and their answers are all still in this process.
    constexpr qint64 enough = 128 << 20;
    ASSERT_TRUE(loop.runUntil([&] { return hasFailed || peer.pingBytes > enough; }, 120s));
    EXPECT_TRUE(hasFailed);
}

INSTANTIATE_TEST_SUITE_P(, QtWebSocket, testing::Bool(),
                         [](const auto& scheme) { return scheme.param ? "wss" : "ws"; });

} // namespace
} // namespace velk::test
