#include "platform/qt/web_socket/qt_web_socket_client.hpp"

#include "base/bounded_queue.hpp"
#include "base/promise.hpp"
#include "base/utility.hpp"
#include "platform/limits.hpp"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>

namespace velk {
namespace {

constexpr quint64 largestMessage = WebSocketLimits::maximumMessageBytes;
constexpr auto largestBacklog = static_cast<qint64>(WebSocketLimits::maximumBacklogBytes);
constexpr char unsentText[] = "The message could not be sent";

using WebSocketLimits::pauseBytes;
using WebSocketLimits::pauseMessages;
constexpr auto readAheadBytes = static_cast<qint64>(WebSocketLimits::readAheadBytes);
/// A message costs this much beside its bytes.
constexpr std::size_t messageOverhead = 64;
/// While the socket is held back, its reports that what was sent has left go unheard too; a send looks again
/// this often.
constexpr std::chrono::milliseconds heldBackSendCheck{10};
/// What both sockets read ahead before the WebSocket stops still arrives: at most one message for each two of
/// its bytes, and one that it had begun, of any size.
constexpr std::size_t mostReceived = pauseMessages + readAheadBytes + 1;
constexpr QueueBounds receivedBounds{mostReceived, pauseBytes + largestMessage + 2 * readAheadBytes +
                                                       mostReceived* messageOverhead};

class QtWebSocket final : public WebSocket {
public:
    explicit QtWebSocket(const std::string& url) {
        socket_.setMaxAllowedIncomingFrameSize(largestMessage);
        socket_.setMaxAllowedIncomingMessageSize(largestMessage);
        socket_.setReadBufferSize(readAheadBytes);
        sendCheck_.setInterval(heldBackSendCheck);
        QObject::connect(&sendCheck_, &QTimer::timeout, &receiver_, [this] { waiters_.wakeAll(); });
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
        transport_ = socket_.findChild<QAbstractSocket*>(QString(), Qt::FindDirectChildrenOnly);
        if (transport_)
            QObject::connect(transport_, &QAbstractSocket::readyRead, &receiver_, [this] { checkBacklog(); });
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
        // A socket that closed while it was held back emptied its buffer without a word.
        throwIfClosed();
    }

    void close(std::uint16_t code) override {
        socket_.close(static_cast<QWebSocketProtocol::CloseCode>(code));
    }

    Task<Message> receive() override {
        while (received_.empty())
            co_await nextEvent();
        Message message = received_.pop();
        if (isPaused_ && !isResumeDue_ && isBelowHalf()) {
            isResumeDue_ = true;
            QMetaObject::invokeMethod(&receiver_, [this] { resume(); }, Qt::QueuedConnection);
        }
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
        if (received_.push(std::move(message)) == QueuePush::refused) {
            hasFailed_ = true;
            socket_.abort();
        } else if (received_.size() >= pauseMessages || received_.bytes() >= pauseBytes) {
            pause();
        }
        waiters_.wakeAll();
    }

    /// The WebSocket parses what its socket has read as soon as it hears of it, so the socket's reports go
    /// unheard meanwhile; once its buffer is full, it reads nothing more, and the peer is held back.
    void pause() {
        if (!transport_ || std::exchange(isPaused_, true))
            return;
        transport_->blockSignals(true);
        sendCheck_.start();
    }

    bool isBelowHalf() const {
        return received_.size() <= pauseMessages / 2 && received_.bytes() <= pauseBytes / 2;
    }

    void resume() {
        isResumeDue_ = false;
        // Messages may have been taken and others received since it was asked for.
        if (!isPaused_ || !transport_ || !isBelowHalf())
            return;
        isPaused_ = false;
        transport_->blockSignals(false);
        sendCheck_.stop();
        // What it read meanwhile went unheard, and then its buffer was full and it stopped reading. Over TLS,
        // the socket below it did the same, and the TLS socket decrypts on only when that one reports.
        Q_EMIT transport_->readyRead();
        if (auto* below =
                tls_ ? tls_->findChild<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
            Q_EMIT below->readyRead();
        // Only a new size makes a socket read on once it has stopped.
        if (transport_) {
            transport_->setReadBufferSize(0);
            transport_->setReadBufferSize(readAheadBytes);
        }
        // A close went unheard too.
        if (transport_ && transport_->state() != QAbstractSocket::ConnectedState && !isPaused_) {
            hasFailed_ = true;
            socket_.abort();
        }
        waiters_.wakeAll();
    }

    static std::size_t measure(const Message& message) {
        return messageOverhead + match(
                                     message, [](const std::string& text) { return text.size(); },
                                     [](const Bytes& bytes) { return bytes.size(); });
    }

    /// What is still to be written. Encrypted bytes are a little more than those they encrypt, which again
    /// can only make a message seem to leave later.
    qint64 unwritten() const { return socket_.bytesToWrite() + (tls_ ? tls_->encryptedBytesToWrite() : 0); }

    void throwIfClosed() const {
        // While it is held back, only its socket knows that it has closed.
        const bool isTransportClosed = transport_ && transport_->state() != QAbstractSocket::ConnectedState;
        if (hasFailed_ || isTransportClosed || socket_.state() != QAbstractSocket::ConnectedState)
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
    QPointer<QAbstractSocket> transport_;
    BoundedQueue<Message> received_{receivedBounds, measure};
    /// All the bytes that messages have added to the socket's buffer.
    qint64 handedOver_ = 0;
    /// Those of them whose sends have not completed.
    qint64 inFlight_ = 0;
    bool hasFailed_ = false;
    bool isPaused_ = false;
    bool isResumeDue_ = false;
    QTimer sendCheck_;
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
