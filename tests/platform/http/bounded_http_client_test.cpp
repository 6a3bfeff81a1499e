#include "platform/qt/http/qt_bounded_http_client.hpp"
#include "platform/web_socket/loopback_certificate.hpp"
#include "support/expectations.hpp"
#include "support/http/scripted_http_server.hpp"
#include "support/loops.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk::test {
namespace {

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
    constexpr std::size_t largest = HTTPLimits::maximumBodyBytes;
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

TEST(BoundedHTTPClient, ReadsNoMoreOfABodyThanIsWantedHoweverLongItIs) {
    constexpr std::size_t wanted = 4096;
    const std::pair<std::string, std::string> endlessBodies[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\na\r\n"},
        {"HTTP/1.0 200 OK\r\n\r\n", "a"},
        {fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", 2 * HTTPLimits::maximumBodyBytes), "a"},
    };
    for (const auto& [head, endless] : endlessBodies) {
        SCOPED_TRACE(head);
        RealLoop loop;
        ScriptedServer server(head, endless);
        QtBoundedHTTPClient client;
        const auto response = loop.run(client.send({.url = server.url(), .wantedBodyBytes = wanted}));
        EXPECT_EQ(response->status(), 200);
        EXPECT_EQ(loop.run(response->read()), std::string(wanted, 'a'));
        EXPECT_TRUE(loop.runUntil([&] { return server.isHungUp; }));
    }
}

TEST(BoundedHTTPClient, ReadsNoMoreOfAChunkedBodyWantedInPartThanItsChunksCanNeed) {
    // Sizes that never end, and an extension that never ends: neither adds to the body.
    constexpr std::size_t past = HTTPLimits::chunkedBytesPerBodyByte * HTTPLimits::statusOnlyBodyBytes + 1;
    const std::string framings[] = {std::string(past, '0'), "1;" + std::string(past, 'x')};
    for (const std::string& framing : framings) {
        RealLoop loop;
        ScriptedServer server("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + framing);
        QtBoundedHTTPClient client;
        EXPECT_EQ(failureOf([&] {
                      loop.run(client.send(
                          {.url = server.url(), .wantedBodyBytes = HTTPLimits::statusOnlyBodyBytes}));
                  }),
                  "The server's reply could not be used: its body is too large");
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
        ScriptedServer server(reply, "", false, trusted.serverConfiguration());
        EXPECT_EQ(loop.run(loop.run(client.send({.url = server.url()}))->read()), "ok");
    }
    const LoopbackCertificate stranger;
    QSslConfiguration::setDefaultConfiguration(system);
    ScriptedServer impostor(reply, "", false, stranger.serverConfiguration());
    EXPECT_THROW(loop.run(client.send({.url = impostor.url()})), HTTPError);
}

template <typename Client>
void expectAnEndlessHeaderOrASilentServerToEndTheConnection() {
    for (const bool isSilent : {false, true}) {
        SCOPED_TRACE(isSilent);
        RealLoop loop;
        ScriptedServer server("HTTP/1.1 200 OK\r\n", isSilent ? "" : ScriptedServer::headerLines, isSilent);
        Client client;
        const auto failure =
            failureOf([&] { loop.run(client.send({.url = server.url(), .exchangeTimeout = 1s})); });
        EXPECT_EQ(failure, isSilent ? "The request timed out"
                                    : "The server's reply could not be used: its header is too large");
        EXPECT_TRUE(loop.runUntil([&] { return server.isHungUp; }));
        EXPECT_LT(server.written, ScriptedServer::mostWritten);
    }
}

TEST(BoundedHTTPClient, AnEndlessHeaderOrASilentServerEndsTheConnection) {
    expectAnEndlessHeaderOrASilentServerToEndTheConnection<QtBoundedHTTPClient>();
}

TEST(BoundedHTTPClient, AServerThatHangsUpBeforeItsHeaderEndsFailsTheRequest) {
    for (const std::string script : {"", "HTTP/1.1 200 OK\r\n"}) {
        SCOPED_TRACE(script);
        RealLoop loop;
        ScriptedServer server(script);
        QtBoundedHTTPClient client;
        EXPECT_EQ(failureOf([&] { loop.run(client.send({.url = server.url(), .exchangeTimeout = 60s})); }),
                  "The server's reply could not be used: the server hung up before its end");
    }
}

/// The whole body, read piece by piece.
std::string readAll(RealLoop& loop, HTTPResponse& response) {
    std::string body;
    for (std::string piece; !(piece = loop.run(response.read())).empty();)
        body += piece;
    return body;
}

TEST(StreamingHTTPClient, HandsOnABodyAsItComesHoweverItIsFramed) {
    const std::string large(300 * 1024, 'b');
    const std::pair<std::string, Reply> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", {200, "ok"}},
        {"HTTP/1.1 206 Partial\r\nTransfer-Encoding: chunked\r\n\r\n2;x=y\r\nok\r\n1\r\n!\r\n0\r\nX-A: "
         "b\r\n\r\n",
         {206, "ok!"}},
        {"HTTP/1.0 200 OK\r\n\r\n" + large, {200, large}},
        {fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", large.size(), large), {200, large}},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\nx", {404, "x"}},
    };
    for (const auto& [script, expected] : cases)
        for (const bool isTrickled : {false, true}) {
            if (isTrickled && expected.body.size() > 100)
                continue;
            SCOPED_TRACE(script.substr(0, 80));
            SCOPED_TRACE(isTrickled);
            RealLoop loop;
            ScriptedServer server(script);
            server.isTrickled = isTrickled;
            QtStreamingHTTPClient client;
            const auto response =
                loop.run(client.send({.url = server.url(), .headers = {{"Range", "bytes=4-"}}}));
            EXPECT_EQ((Reply{response->status(), readAll(loop, *response)}), expected);
            EXPECT_EQ(loop.run(response->read()), "");
            EXPECT_THAT(server.request, testing::HasSubstr("\r\nRange: bytes=4-\r\n"));
        }
}

TEST(StreamingHTTPClient, RefusesABodyCutShortOrFramedFalsely) {
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nok", "the server hung up before its end"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX0\r\n\r\n",
         "a chunk is longer than it says"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(5000, '0'),
         "a line of its body's framing is too long"},
    };
    for (const auto& [script, reason] : cases) {
        SCOPED_TRACE(script.substr(0, 80));
        RealLoop loop;
        ScriptedServer server(script);
        QtStreamingHTTPClient client;
        EXPECT_EQ(failureOf([&] { readAll(loop, *loop.run(client.send({.url = server.url()}))); }),
                  "The server's reply could not be used: " + reason);
    }
}

TEST(StreamingHTTPClient, AnEndlessHeadOrASilentServerEndsTheConnection) {
    expectAnEndlessHeaderOrASilentServerToEndTheConnection<QtStreamingHTTPClient>();
}

} // namespace
} // namespace velk::test
