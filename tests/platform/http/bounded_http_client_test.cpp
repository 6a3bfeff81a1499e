#include "platform/qt/http/qt_bounded_http_client.hpp"
#include "platform/web_socket/loopback_certificate.hpp"
#include "support/expectations.hpp"
#include "support/loops.hpp"

#include <QSslSocket>
#include <QTcpServer>
#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk::test {
namespace {

/// Answers the first request with these bytes and hangs up, or, with `isEndless`, goes on sending header
/// lines; with `isSilent`, says nothing. Over TLS when it has a certificate.
class ScriptedServer final : public QTcpServer {
public:
    explicit ScriptedServer(std::string reply, bool isEndless = false, bool isSilent = false,
                            const LoopbackCertificate* certificate = nullptr)
        : reply_(std::move(reply)), isEndless_(isEndless), isSilent_(isSilent), certificate_(certificate) {
        listen(QHostAddress::LocalHost);
    }

    std::string url() const {
        return fmt::format("{}://127.0.0.1:{}/v1/hosts/H", certificate_ ? "https" : "http", serverPort());
    }

    std::string request;
    bool isHungUp = false;
    qint64 written = 0;
    /// The reply a byte at a time, each once the one before has left.
    bool isTrickled = false;

private:
    void incomingConnection(qintptr descriptor) override {
        connection_ = std::make_unique<QSslSocket>();
        connection_->setSocketDescriptor(descriptor);
        QObject::connect(connection_.get(), &QSslSocket::readyRead, [this] { answer(); });
        QObject::connect(connection_.get(), &QSslSocket::disconnected, [this] { isHungUp = true; });
        if (certificate_) {
            connection_->setSslConfiguration(certificate_->serverConfiguration());
            connection_->startServerEncryption();
        }
    }

    void answer() {
        request += connection_->readAll().toStdString();
        if (request.find("\r\n\r\n") == std::string::npos || isSilent_ || written > 0)
            return;
        if (isTrickled) {
            QObject::connect(connection_.get(), &QSslSocket::bytesWritten, [this] { trickle(); });
            return trickle();
        }
        write(reply_);
        if (!isEndless_)
            return connection_->disconnectFromHost();
        QObject::connect(connection_.get(), &QSslSocket::bytesWritten, [this] { more(); });
        QObject::connect(connection_.get(), &QSslSocket::encryptedBytesWritten, [this] { more(); });
    }

    void trickle() {
        if (written < std::ssize(reply_))
            return write(reply_.substr(static_cast<std::size_t>(written), 1));
        connection_->disconnectFromHost();
    }

    void more() {
        constexpr qint64 most = 64 << 20;
        if (written < most && connection_->bytesToWrite() + connection_->encryptedBytesToWrite() < 64 * 1024)
            write(std::string(64 * 1024, 'a') + ": b\r\n");
    }

    void write(const std::string& bytes) {
        connection_->write(bytes.data(), std::ssize(bytes));
        written += std::ssize(bytes);
    }

    std::string reply_;
    bool isEndless_;
    bool isSilent_;
    const LoopbackCertificate* certificate_;
    std::unique_ptr<QSslSocket> connection_;
};

struct Reply {
    int status;
    std::string body;
    friend bool operator==(const Reply&, const Reply&) = default;
};

TEST(BoundedHTTPClient, ReadsAWholeReplyHoweverItsBodyIsFramed) {
    const std::pair<std::string, Reply> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", {200, "ok"}},
        {"HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n2;x=y\r\nok\r\n1\r\n!\r\n0\r\n\r\n",
         {201, "ok!"}},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-A: b\r\n\r\n",
         {200, "abc"}},
        {"HTTP/1.1 204 No Content\r\n\r\n", {204, ""}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nok", {200, "ok"}},
        {"HTTP/1.0 403 Forbidden\r\nX-A: b\r\n\r\nuntil the end", {403, "until the end"}},
        // An interim reply comes before the reply itself.
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         {200, "ok"}},
    };
    for (const auto& [script, expected] : cases)
        for (const bool isTrickled : {false, true}) {
            SCOPED_TRACE(script);
            SCOPED_TRACE(isTrickled);
            RealLoop loop;
            ScriptedServer server(script);
            server.isTrickled = isTrickled;
            QtBoundedHTTPClient client;
            const auto response = loop.run(client.send({.method = "PUT",
                                                        .url = server.url(),
                                                        .headers = {{"Authorization", "Bearer t"}},
                                                        .body = "{}"}));
            EXPECT_EQ((Reply{response->status(), loop.run(response->read())}), expected);
            EXPECT_EQ(loop.run(response->read()), "");
            EXPECT_THAT(server.request, testing::StartsWith("PUT /v1/hosts/H HTTP/1.1\r\n"));
            EXPECT_THAT(server.request, testing::HasSubstr("\r\nAuthorization: Bearer t\r\n"));
            EXPECT_THAT(server.request, testing::HasSubstr("\r\nContent-Length: 2\r\n"));
            EXPECT_THAT(server.request, testing::EndsWith("\r\n\r\n{}"));
        }
}

TEST(BoundedHTTPClient, TakesTheLargestBodyHoweverItEndsAndRefusesOneByteMore) {
    constexpr std::size_t largest = QtBoundedHTTPClient::maximumBodyBytes;
    for (const bool isLengthGiven : {false, true})
        for (const std::size_t size : {largest, largest + 1}) {
            SCOPED_TRACE(isLengthGiven);
            SCOPED_TRACE(size);
            RealLoop loop;
            ScriptedServer server((isLengthGiven
                                       ? fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", size)
                                       : "HTTP/1.0 200 OK\r\n\r\n") +
                                  std::string(size, 'b'));
            QtBoundedHTTPClient client;
            std::string body;
            const auto failure = failureOf([&] {
                const auto response = loop.run(client.send({.url = server.url()}));
                body = loop.run(response->read());
            });
            EXPECT_EQ(failure, size > largest ? "The server's reply could not be used: its body is too large"
                                              : "no error");
            EXPECT_EQ(body.size(), size > largest ? 0 : size);
        }
}

TEST(BoundedHTTPClient, RefusesAReplyWhoseFramingLies) {
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX1\r\n!ZZ0\r\n\r\n",
         "a chunk is longer than it says"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nokX", "its length is given twice"},
    };
    for (const auto& [script, reason] : cases) {
        SCOPED_TRACE(script);
        RealLoop loop;
        ScriptedServer server(script);
        QtBoundedHTTPClient client;
        EXPECT_EQ(failureOf([&] { loop.run(client.send({.url = server.url()})); }),
                  "The server's reply could not be used: " + reason);
    }
}

TEST(BoundedHTTPClient, NamesOnlyTheServerInTheHostHeader) {
    RealLoop loop;
    ScriptedServer server("HTTP/1.1 204 No Content\r\n\r\n");
    std::string url = server.url();
    url.insert(url.find("//") + 2, "user:secret@");
    QtBoundedHTTPClient client;
    EXPECT_EQ(loop.run(client.send({.method = "DELETE", .url = url}))->status(), 204);
    EXPECT_THAT(server.request,
                testing::HasSubstr(fmt::format("\r\nHost: 127.0.0.1:{}\r\n", server.serverPort())));
    EXPECT_THAT(server.request, testing::Not(testing::HasSubstr("secret")));
}

TEST(BoundedHTTPClient, VerifiesTheServerOverTLS) {
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    RealLoop loop;
    QtBoundedHTTPClient client;
    {
        const LoopbackCertificate trusted;
        ScriptedServer server(reply, false, false, &trusted);
        EXPECT_EQ(loop.run(loop.run(client.send({.url = server.url()}))->read()), "ok");
    }
    const LoopbackCertificate stranger;
    QSslConfiguration::setDefaultConfiguration(system);
    ScriptedServer impostor(reply, false, false, &stranger);
    EXPECT_THROW(loop.run(client.send({.url = impostor.url()})), HTTPError);
}

TEST(BoundedHTTPClient, AnEndlessHeaderOrASilentServerEndsTheConnection) {
    for (const bool isSilent : {false, true}) {
        SCOPED_TRACE(isSilent);
        RealLoop loop;
        ScriptedServer server("HTTP/1.1 200 OK\r\n", !isSilent, isSilent);
        QtBoundedHTTPClient client;
        const auto failure = failureOf([&] { loop.run(client.send({.url = server.url(), .timeout = 1s})); });
        EXPECT_EQ(failure, isSilent ? "The request timed out"
                                    : "The server's reply could not be used: its header is too large");
        EXPECT_TRUE(loop.runUntil([&] { return server.isHungUp; }));
        EXPECT_LT(server.written, 64 << 20);
    }
}

TEST(BoundedHTTPClient, AServerThatHangsUpBeforeItsHeaderEndsFailsTheRequest) {
    for (const std::string script : {"", "HTTP/1.1 200 OK\r\n"}) {
        SCOPED_TRACE(script);
        RealLoop loop;
        ScriptedServer server(script);
        QtBoundedHTTPClient client;
        EXPECT_EQ(failureOf([&] { loop.run(client.send({.url = server.url(), .timeout = 60s})); }),
                  "The server's reply could not be used: the server hung up before its end");
    }
}

} // namespace
} // namespace velk::test
