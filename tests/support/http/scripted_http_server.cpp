#include "support/http/scripted_http_server.hpp"

#include <fmt/core.h>

namespace velk::test {

ScriptedServer::ScriptedServer(std::string reply, std::string endless, bool isSilent,
                               std::optional<QSslConfiguration> tls)
    : reply_(std::move(reply)), endless_(std::move(endless)), isSilent_(isSilent), tls_(std::move(tls)) {
    listen(QHostAddress::LocalHost);
}

std::string ScriptedServer::url() const {
    return fmt::format("{}://127.0.0.1:{}/v1/hosts/H", tls_ ? "https" : "http", serverPort());
}

void ScriptedServer::incomingConnection(qintptr descriptor) {
    if (connection_)
        closed_.push_back(std::move(connection_));
    request.clear();
    written = 0;
    isHungUp = false;
    connection_ = std::make_unique<QSslSocket>();
    connection_->setSocketDescriptor(descriptor);
    QSslSocket* connection = connection_.get();
    QObject::connect(connection, &QSslSocket::readyRead, [this, connection] {
        if (connection == connection_.get())
            answer();
    });
    QObject::connect(connection, &QSslSocket::disconnected, [this, connection] {
        if (connection == connection_.get())
            isHungUp = true;
    });
    if (tls_) {
        connection_->setSslConfiguration(*tls_);
        connection_->startServerEncryption();
    }
}

void ScriptedServer::answer() {
    const bool hadHead = request.find("\r\n\r\n") != std::string::npos;
    request += connection_->readAll().toStdString();
    if (request.find("\r\n\r\n") == std::string::npos || hadHead)
        return;
    ++requestCount;
    if (isSilent_)
        return;
    if (isTrickled) {
        QObject::connect(connection_.get(), &QSslSocket::bytesWritten, [this] { trickle(); });
        return trickle();
    }
    write(reply_);
    if (endless_.empty())
        return connection_->disconnectFromHost();
    QObject::connect(connection_.get(), &QSslSocket::bytesWritten, [this] { more(); });
    QObject::connect(connection_.get(), &QSslSocket::encryptedBytesWritten, [this] { more(); });
}

void ScriptedServer::trickle() {
    if (written < std::ssize(reply_))
        return write(reply_.substr(static_cast<std::size_t>(written), 1));
    connection_->disconnectFromHost();
}

void ScriptedServer::more() {
    constexpr qint64 room = 64 * 1024;
    if (written >= mostWritten || connection_->bytesToWrite() + connection_->encryptedBytesToWrite() >= room)
        return;
    std::string text;
    while (std::ssize(text) < room)
        text += endless_;
    write(text);
}

void ScriptedServer::write(const std::string& bytes) {
    connection_->write(bytes.data(), std::ssize(bytes));
    written += std::ssize(bytes);
}

} // namespace velk::test
