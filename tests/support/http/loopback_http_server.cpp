#include "support/http/loopback_http_server.hpp"

#include "base/error.hpp"
#include "base/text.hpp"

#include <QTcpSocket>
#include <fmt/core.h>

#include <span>

namespace velk::test {
namespace {

/// Absent until the whole request has arrived.
std::optional<LoopbackHTTPServer::Request> parseRequest(std::string_view received) {
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == received.npos)
        return std::nullopt;
    const auto lines = text::split(received.substr(0, headEnd), '\n');
    const auto start = text::words(lines.at(0));

    LoopbackHTTPServer::Request request{.method = std::string(start.at(0)),
                                        .target = std::string(start.at(1)),
                                        .body = std::string(received.substr(headEnd + 4))};
    for (const std::string_view line : std::span(lines).subspan(1)) {
        const std::size_t colon = line.find(':');
        request.headers[text::lowercased(line.substr(0, colon))] = text::trimmed(line.substr(colon + 1));
    }
    const auto length = request.headers.find("content-length");
    if (length != request.headers.end() && std::ssize(request.body) < text::parseInteger(length->second))
        return std::nullopt;
    return request;
}

} // namespace

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler) : handler_(std::move(handler)) {
    if (!server_.listen(QHostAddress::LocalHost))
        throw Error(server_.errorString().toStdString());
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
        QTcpSocket* socket = server_.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { serve(*socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
}

std::string LoopbackHTTPServer::url() const {
    return fmt::format("http://127.0.0.1:{}", server_.serverPort());
}

void LoopbackHTTPServer::serve(QTcpSocket& socket) {
    const auto request = parseRequest(socket.peek(socket.bytesAvailable()).toStdString());
    if (!request)
        return;
    if (request->headers.contains("sec-websocket-key")) {
        socket.disconnect();
        onUpgrade(&socket);
        return;
    }
    socket.readAll();
    requests_.push_back(*request);

    const Response response = handler_(*request);
    std::string reply = fmt::format("HTTP/1.1 {} Status\r\nConnection: close\r\nContent-Length: {}\r\n",
                                    response.status, response.body.size());
    for (const auto& [name, value] : response.headers)
        reply += fmt::format("{}: {}\r\n", name, value);
    reply.append("\r\n").append(response.body, 0, response.cutAfter);
    socket.write(reply.data(), std::ssize(reply));
    socket.disconnectFromHost();
}

} // namespace velk::test
