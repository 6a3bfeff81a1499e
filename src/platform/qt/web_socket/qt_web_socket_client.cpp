#include "platform/qt/web_socket/qt_web_socket_client.hpp"

#include "base/promise.hpp"

#include <QWebSocket>

#include <deque>

namespace velk {
namespace {

constexpr Duration connectTimeout = 60s;
constexpr quint64 largestMessage = 1 << 20;
/// A peer that lets this much pile up has stopped reading.
constexpr qint64 largestBacklog = 32 << 20;

class QtWebSocket final : public WebSocket {
public:
    explicit QtWebSocket(const std::string& url) {
        socket_.setMaxAllowedIncomingFrameSize(largestMessage);
        socket_.setMaxAllowedIncomingMessageSize(largestMessage);
        QObject::connect(&socket_, &QWebSocket::stateChanged, &receiver_, [this] { waiters_.wakeAll(); });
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
    }

    ~QtWebSocket() override { socket_.close(); }

    Task<> waitUntilOpen() {
        while (socket_.state() != QAbstractSocket::ConnectedState)
            co_await nextEvent();
    }

    void send(const Message& message) override {
        if (socket_.bytesToWrite() > largestBacklog)
            return socket_.abort();
        match(
            message, [&](const std::string& text) { socket_.sendTextMessage(QString::fromStdString(text)); },
            [&](const Bytes& bytes) {
                socket_.sendBinaryMessage(QByteArray::fromRawData(asText(bytes).data(), std::ssize(bytes)));
            });
    }

    Task<Message> receive() override {
        while (received_.empty())
            co_await nextEvent();
        Message message = std::move(received_.front());
        received_.pop_front();
        co_return message;
    }

private:
    void take(Message message) {
        received_.push_back(std::move(message));
        waiters_.wakeAll();
    }

    this_task::park nextEvent() {
        this_task::throwIfCancelled();
        if (hasFailed_ || socket_.state() == QAbstractSocket::UnconnectedState)
            throw Error(socket_.errorString().toStdString());
        return waiters_.wait();
    }

    QWebSocket socket_;
    std::deque<Message> received_;
    bool hasFailed_ = false;
    WaitList waiters_;
    QObject receiver_;
};

} // namespace

Task<std::unique_ptr<WebSocket>> QtWebSocketClient::connect(std::string url) {
    auto socket = std::make_unique<QtWebSocket>(url);
    co_await withTimeout(connectTimeout, socket->waitUntilOpen(), Error("The connection timed out"));
    co_return std::move(socket);
}

} // namespace velk
