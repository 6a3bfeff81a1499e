#pragma once

#include <QTcpServer>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velk::test {

/// A web server on 127.0.0.1 that answers one request a connection. It runs while a `RealLoop` does.
class LoopbackHTTPServer {
public:
    struct Request {
        std::string method;
        std::string target;
        /// The names are in lower case.
        std::map<std::string, std::string> headers;
        std::string body;
    };
    struct Response {
        int status = 200;
        std::map<std::string, std::string> headers;
        std::string body;
        /// Hangs up after this much of the body.
        std::size_t cutAfter = std::string::npos;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHTTPServer(Handler handler);

    /// Such as "http://127.0.0.1:40000".
    std::string url() const;
    const std::vector<Request>& requests() const { return requests_; }

    /// Takes over a connection that asks for a WebSocket, with its request still unread.
    std::function<void(QTcpSocket*)> onUpgrade;

private:
    void serve(QTcpSocket& socket);

    Handler handler_;
    std::vector<Request> requests_;
    QTcpServer server_;
};

} // namespace velk::test
