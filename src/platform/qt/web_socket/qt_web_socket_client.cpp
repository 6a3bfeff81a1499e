#include "platform/qt/web_socket/qt_web_socket_client.hpp"

#include "base/promise.hpp"
#include "base/utility.hpp"
#include "platform/limits.hpp"

#include <QPointer>
#include <QSslSocket>
#include <QWebSocket>

#include <deque>

namespace velk {
namespace {

constexpr quint64 largestMessage = WebSocketLimits::maximumMessageBytes;
constexpr auto largestBacklog = static_cast<qint64>(WebSocketLimits::maximumBacklogBytes);
constexpr char unsentText[] = "The message could not be sent";

class QtWebSocket final : public WebSocket {
public:
    explicit QtWebSocket(const std::string& url) {
        socket_.setMaxAllowedIncomingFrameSize(largestMessage);
        socket_.setMaxAllowedIncomingMessageSize(largestMessage);
        QObject::connect(&socket_, &QWebSocket::stateChanged, &receiver_, [this] { waiters_.wakeAll(); });
        QObject::connect(&socket_, &QWebSocket::bytesWritten, &receiver_, [this] { waiters_.wakeAll(); });
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &receiver_,
                         [this](const QString& text) { take(text.toStdString()); });
        QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, &receiver_,
                         [this](const QByteArray& bytes) {
                             take(toBytes({bytes.data(), static_cast<std::size_t>(bytes.size())}));
                         });
        QObject::connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &receiver_,
                         [this] {
                             hasFailed_ = true;
                             waiters_.wakeAll();
                         });
        socket_.open(QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode));
        // Over "wss:" the WebSocket counts only what its TLS socket, which it makes as its child, has yet to
        // encrypt; what is encrypted waits in that socket.
        tls_ = socket_.findChild<QSslSocket*>(QString(), Qt::FindDirectChildrenOnly);
        if (tls_)
            QObject::connect(tls_, &QSslSocket::encryptedBytesWritten, &receiver_,
                             [this] { waiters_.wakeAll(); });
        // The socket answers every ping by itself, whether or not the peer reads the answers.
        if (auto* transport = socket_.findChild<QAbstractSocket*>(QString(), Qt::FindDirectChildrenOnly))
            QObject::connect(transport, &QAbstractSocket::readyRead, &receiver_, [this] { checkBacklog(); });
    }

    ~QtWebSocket() override { socket_.close(); }

    Task<> waitUntilOpen() {
        while (socket_.state() != QAbstractSocket::ConnectedState)
            co_await nextEvent();
    }

    Task<> send(Message message) override {
        throwIfClosed();
        const qint64 waiting = unwritten();
        const bool isWhole = match(
            message,
            [&](const std::string& text) {
                const QString unicode = QString::fromStdString(text);
                return socket_.sendTextMessage(unicode) == unicode.toUtf8().size();
            },
            [&](const Bytes& bytes) {
                return socket_.sendBinaryMessage(QByteArray::fromRawData(
                           asText(bytes).data(), std::ssize(bytes))) == std::ssize(bytes);
            });
        if (!isWhole) {
            socket_.abort();
            throw Error(unsentText);
        }
        // Its frames are at the end of the buffer. Control frames that the socket adds by itself are not
        // counted, which can only make a message seem to leave later than it did.
        const qint64 added = unwritten() - waiting;
        handedOver_ += added;
        inFlight_ += added;
        const ScopeExit left([this, added] { inFlight_ -= added; });
        const qint64 end = handedOver_;
        // A socket that closes empties its buffer, whatever it held.
        while (handedOver_ - unwritten() < end) {
            co_await nextEvent();
            throwIfClosed();
        }
    }

    void close(std::uint16_t code) override {
        socket_.close(static_cast<QWebSocketProtocol::CloseCode>(code));
    }

    Task<Message> receive() override {
        while (received_.empty())
            co_await nextEvent();
        Message message = std::move(received_.front());
        received_.pop_front();
        co_return message;
    }

private:
    /// Fails a socket whose peer reads so little that what the socket wrote by itself piles up.
    void checkBacklog() {
        if (hasFailed_ || unwritten() - inFlight_ <= largestBacklog)
            return;
        hasFailed_ = true;
        socket_.abort();
        waiters_.wakeAll();
    }

    void take(Message message) {
        received_.push_back(std::move(message));
        waiters_.wakeAll();
    }

    /// What is still to be written. Encrypted bytes are a little more than those they encrypt, which again
    /// can only make a message seem to leave later.
    qint64 unwritten() const { return socket_.bytesToWrite() + (tls_ ? tls_->encryptedBytesToWrite() : 0); }

    void throwIfClosed() const {
        if (hasFailed_ || socket_.state() != QAbstractSocket::ConnectedState)
            throw Error(socket_.errorString().toStdString());
    }

    WaitList::Wait nextEvent() {
        if (hasFailed_ || socket_.state() == QAbstractSocket::UnconnectedState)
            throw Error(socket_.errorString().toStdString());
        return waiters_.wait();
    }

    QWebSocket socket_;
    /// Null for a "ws:" socket.
    QPointer<QSslSocket> tls_;
    std::deque<Message> received_;
    /// All the bytes that messages have added to the socket's buffer.
    qint64 handedOver_ = 0;
    /// Those of them whose sends have not completed.
    qint64 inFlight_ = 0;
    bool hasFailed_ = false;
    WaitList waiters_;
    QObject receiver_;
};

} // namespace

Task<std::unique_ptr<WebSocket>> QtWebSocketClient::connect(std::string url) {
    auto socket = std::make_unique<QtWebSocket>(url);
    co_await withTimeout(WebSocketLimits::connectTimeout, socket->waitUntilOpen(),
                         Error("The connection timed out"));
    co_return std::move(socket);
}

} // namespace velk
