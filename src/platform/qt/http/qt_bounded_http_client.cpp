#include "platform/qt/http/qt_bounded_http_client.hpp"

#include "base/promise.hpp"
#include "base/text.hpp"
#include "base/utility.hpp"
#include "platform/qt/http/http_reply.hpp"

#include <QSslSocket>
#include <QUrl>
#include <fmt/format.h>

#include <charconv>

namespace velk {
namespace {

namespace Limits = HTTPLimits;

using namespace http_reply;

std::size_t decimal(std::string_view digits) {
    std::size_t value = 0;
    const auto [end, failure] = std::from_chars(digits.begin(), digits.end(), value);
    if (failure != std::errc{} || end != digits.end() || digits.empty())
        refuse("its length is malformed");
    return value;
}

class BoundedResponse final : public HTTPResponse {
public:
    BoundedResponse(int status, std::map<std::string, std::string> headers, std::string body)
        : status_(status), headers_(std::move(headers)), body_(std::move(body)) {}

    int status() const override { return status_; }
    std::optional<std::string> header(std::string_view name) const override {
        const std::string* value = lookUp(headers_, text::lowercased(name));
        return value ? std::optional(*value) : std::nullopt;
    }
    Task<std::string> read() override { co_return std::exchange(body_, {}); }

private:
    int status_;
    /// By lower-case name.
    std::map<std::string, std::string> headers_;
    std::string body_;
};

/// One request on a connection of its own.
class Exchange : Pinned {
public:
    Exchange() {
        QObject::connect(&socket_, &QSslSocket::readyRead, &receiver_, [this] { waiters_.wakeAll(); });
        QObject::connect(&socket_, &QSslSocket::encrypted, &receiver_, [this] { waiters_.wakeAll(); });
        QObject::connect(&socket_, &QSslSocket::connected, &receiver_, [this] { waiters_.wakeAll(); });
        QObject::connect(&socket_, &QSslSocket::disconnected, &receiver_, [this] { waiters_.wakeAll(); });
        QObject::connect(&socket_, &QAbstractSocket::errorOccurred, &receiver_, [this] {
            hasFailed_ = true;
            waiters_.wakeAll();
        });
        // Qt would otherwise read on into memory of its own.
        socket_.setReadBufferSize(64 * 1024);
    }

    ~Exchange() { socket_.abort(); }

    Task<std::unique_ptr<HTTPResponse>> run(const HTTPRequest& request) {
        co_await send(request);
        co_return co_await readReply(request.method == "HEAD", request.wantedBodyBytes);
    }

    /// Connects and sends the request.
    Task<> send(const HTTPRequest& request) {
        const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(request.url), QUrl::StrictMode);
        const bool isSecure = url.scheme() == "https";
        if (!url.isValid() || (!isSecure && url.scheme() != "http") || url.host().isEmpty())
            throw HTTPError("The address is not a valid web address");
        const auto port = static_cast<quint16>(url.port(isSecure ? 443 : 80));
        if (isSecure)
            socket_.connectToHostEncrypted(url.host(), port);
        else
            socket_.connectToHost(url.host(), port);
        while (!(isSecure ? socket_.isEncrypted() : socket_.state() == QAbstractSocket::ConnectedState))
            co_await nextEvent(false);

        socket_.write(QByteArray::fromStdString(head(request, url)));
        socket_.write(QByteArray::fromStdString(request.body));
    }

    struct ReplyHead {
        int status = 0;
        std::map<std::string, std::string> headers;
    };

    /// The head of the reply after any interim ones; what follows it is left in `received_`.
    Task<ReplyHead> readHead() {
        // Interim replies (1xx) may come first, and count towards the bound of the head.
        std::size_t headStart = 0;
        std::size_t headEndsAt = 0;
        for (;;) {
            while ((headEndsAt = received_.find(headEnd, headStart)) == received_.npos) {
                if (received_.size() > Limits::maximumHeadBytes)
                    refuse("its header is too large");
                // Once the server has hung up, nothing more comes, and no wait would end this.
                if (!co_await readMore(Limits::maximumHeadBytes + headEnd.size() - received_.size()))
                    refuse("the server hung up before its end");
            }
            const int code =
                parseHead(std::string_view(received_).substr(headStart, headEndsAt - headStart)).status;
            if (code / 100 != 1 || code == 101)
                break;
            headStart = headEndsAt + headEnd.size();
        }
        auto [status, headers] =
            parseHead(std::string_view(received_).substr(headStart, headEndsAt - headStart));
        received_.erase(0, headEndsAt + headEnd.size());
        co_return ReplyHead{status, std::move(headers)};
    }

    /// Up to `most` bytes of what has come, waiting for some when nothing has; empty once the server has hung
    /// up.
    Task<std::string> readSome(std::size_t most) {
        if (received_.empty() && !co_await readMore(most))
            co_return std::string();
        const std::size_t count = std::min(most, received_.size());
        std::string piece = received_.substr(0, count);
        received_.erase(0, count);
        co_return piece;
    }

    /// One line of at most `most` bytes, without its end. Throws `HTTPError`.
    Task<std::string> readLine(std::size_t most) {
        std::size_t end = 0;
        while ((end = received_.find(lineEnd)) == received_.npos) {
            if (received_.size() > most)
                refuse("a line of its body's framing is too long");
            if (!co_await readMore(most + lineEnd.size() - received_.size()))
                refuse("the server hung up before its end");
        }
        std::string line = received_.substr(0, end);
        received_.erase(0, end + lineEnd.size());
        co_return line;
    }

private:
    static std::string head(const HTTPRequest& request, const QUrl& url) {
        const QByteArray target =
            url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        // The user information of the address is no part of the server's name.
        std::string text =
            fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n", request.method,
                        target.isEmpty() ? "/" : target.toStdString(),
                        url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toStdString());
        if (!request.body.empty() || request.method == "PUT" || request.method == "POST")
            text += fmt::format("Content-Length: {}\r\n", request.body.size());
        for (const auto& [name, value] : request.headers) {
            if (name.find_first_of("\r\n:") != name.npos || value.find_first_of("\r\n") != value.npos)
                throw HTTPError("A header of the request is not valid");
            text += fmt::format("{}: {}\r\n", name, value);
        }
        return text + "\r\n";
    }

    Task<std::unique_ptr<HTTPResponse>> readReply(bool isHead, std::size_t wanted) {
        const auto [status, headers] = co_await readHead();
        const std::string* length = lookUp(headers, "content-length");
        const std::string* coding = lookUp(headers, "transfer-encoding");
        const bool isChunked = coding && text::lowercased(*coding) == "chunked";
        const bool hasNoBody = isHead || status == 204 || status == 304 || status / 100 == 1;
        std::optional<std::size_t> expected;
        if (hasNoBody)
            expected = 0;
        else if (length && !isChunked)
            expected = decimal(*length);
        // What is left unread counts towards no bound.
        if (expected)
            expected = std::min(*expected, wanted);
        if (expected && *expected > Limits::maximumBodyBytes)
            refuse("its body is too large");

        Unchunker unchunker(Limits::maximumBodyBytes, wanted);
        for (;;) {
            const std::string_view raw = received_;
            if (expected && raw.size() >= *expected)
                co_return std::make_unique<BoundedResponse>(status, headers,
                                                            std::string(raw.substr(0, *expected)));
            if (isChunked) {
                if (auto body = unchunker.readOn(raw))
                    co_return std::make_unique<BoundedResponse>(status, headers, std::move(*body));
            } else if (!expected && raw.size() >= wanted) {
                co_return std::make_unique<BoundedResponse>(status, headers,
                                                            std::string(raw.substr(0, wanted)));
            }
            // The chunks' sizes and ends cost a little beyond the body itself, and no more than its wanted
            // part can need; a body that ends with the connection is the body alone.
            const std::size_t rawBound =
                isChunked
                    ? std::min(2 * Limits::maximumBodyBytes,
                               Limits::chunkedBytesPerBodyByte * std::min(wanted, Limits::maximumBodyBytes))
                    : Limits::maximumBodyBytes;
            if (raw.size() > rawBound)
                refuse("its body is too large");
            const std::size_t room = rawBound + 1 - raw.size();
            if (!co_await readMore(room)) {
                if (expected || isChunked)
                    refuse("the server hung up before its end");
                co_return std::make_unique<BoundedResponse>(status, headers, std::string(raw));
            }
        }
    }

    /// Up to `most` more bytes; false once the server has hung up and nothing is left.
    Task<bool> readMore(std::size_t most) {
        for (;;) {
            if (socket_.bytesAvailable() > 0) {
                received_ += socket_.read(static_cast<qint64>(most)).toStdString();
                co_return true;
            }
            if (socket_.state() == QAbstractSocket::UnconnectedState ||
                (hasFailed_ && socket_.error() == QAbstractSocket::RemoteHostClosedError))
                co_return false;
            co_await nextEvent(true);
        }
    }

    WaitList::Wait nextEvent(bool isClosingExpected) {
        if (hasFailed_ && !(isClosingExpected && socket_.error() == QAbstractSocket::RemoteHostClosedError))
            throw HTTPError(socket_.errorString().toStdString());
        return waiters_.wait();
    }

    QSslSocket socket_;
    std::string received_;
    bool hasFailed_ = false;
    WaitList waiters_;
    QObject receiver_;
};

/// A body handed on as it comes, each piece within the silence allowed.
class StreamedResponse final : public HTTPResponse {
public:
    StreamedResponse(std::unique_ptr<Exchange> exchange, Exchange::ReplyHead head, bool isHead,
                     Duration silence)
        : exchange_(std::move(exchange)), head_(std::move(head)), silence_(silence) {
        const std::string* length = lookUp(head_.headers, "content-length");
        const std::string* coding = lookUp(head_.headers, "transfer-encoding");
        isChunked_ = coding && text::lowercased(*coding) == "chunked";
        if (isHead || head_.status == 204 || head_.status == 304)
            left_ = 0;
        else if (length && !isChunked_)
            left_ = decimal(*length);
    }

    int status() const override { return head_.status; }
    std::optional<std::string> header(std::string_view name) const override {
        const std::string* value = lookUp(head_.headers, text::lowercased(name));
        return value ? std::optional(*value) : std::nullopt;
    }
    Task<std::string> read() override {
        if (isOver_)
            co_return std::string();
        co_return co_await withTimeout(silence_, next(), HTTPError("The server stopped sending"));
    }

private:
    static constexpr std::size_t pieceBytes = 64 * 1024;
    /// A chunk's size line, and each line of the trailers.
    static constexpr std::size_t longestFramingLine = 4096;

    Task<std::string> next() {
        if (isChunked_)
            co_return co_await nextChunked();
        if (left_ == 0) {
            isOver_ = true;
            co_return std::string();
        }
        std::string piece = co_await exchange_->readSome(left_ ? std::min(*left_, pieceBytes) : pieceBytes);
        if (piece.empty()) {
            // A body without a length ends with the connection.
            if (left_)
                refuse("the server hung up before its end");
            isOver_ = true;
        } else if (left_) {
            *left_ -= piece.size();
        }
        co_return piece;
    }

    Task<std::string> nextChunked() {
        if (left_.value_or(0) == 0) {
            if (hasChunk_ && !(co_await exchange_->readLine(longestFramingLine)).empty())
                refuse("a chunk is longer than it says");
            const std::string line = co_await exchange_->readLine(longestFramingLine);
            const std::string_view size = std::string_view(line).substr(0, line.find(';'));
            std::size_t value = 0;
            const auto [end, failure] = std::from_chars(size.begin(), size.end(), value, 16);
            if (failure != std::errc{} || end != size.end() || size.empty())
                refuse("a chunk's size is malformed");
            if (value == 0) {
                // The trailers, up to the empty line that ends them.
                std::size_t trailers = 0;
                while (!(co_await exchange_->readLine(longestFramingLine)).empty()) {
                    if (++trailers * longestFramingLine > Limits::maximumHeadBytes)
                        refuse("its trailers are too large");
                }
                isOver_ = true;
                co_return std::string();
            }
            left_ = value;
            hasChunk_ = true;
        }
        std::string piece = co_await exchange_->readSome(std::min(*left_, pieceBytes));
        if (piece.empty())
            refuse("the server hung up before its end");
        *left_ -= piece.size();
        co_return piece;
    }

    std::unique_ptr<Exchange> exchange_;
    Exchange::ReplyHead head_;
    Duration silence_;
    bool isChunked_ = false;
    /// Of the body, or of the chunk being read; absent for a body that ends with the connection.
    std::optional<std::size_t> left_;
    bool hasChunk_ = false;
    bool isOver_ = false;
};

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

Task<std::unique_ptr<HTTPResponse>> QtStreamingHTTPClient::send(HTTPRequest request) {
    for (int redirects = 0;; ++redirects) {
        auto exchange = std::make_unique<Exchange>();
        const auto opening = [&]() -> Task<Exchange::ReplyHead> {
            co_await exchange->send(request);
            co_return co_await exchange->readHead();
        };
        Exchange::ReplyHead head =
            co_await withTimeout(request.exchangeTimeout, opening(), HTTPError("The request timed out"));
        const std::string* location = lookUp(head.headers, "location");
        // A redirect repeats the headers to another server, so none is followed for a request with
        // credentials; nor one from an encrypted address to a plain one.
        if (request.followsRedirects && !request.headers.contains("Authorization") &&
            isRedirect(head.status) && location) {
            const QUrl from = QUrl::fromEncoded(QByteArray::fromStdString(request.url), QUrl::StrictMode);
            const QUrl to = from.resolved(QUrl::fromEncoded(QByteArray::fromStdString(*location)));
            if (redirects >= maximumRedirects)
                throw HTTPError("The server redirected too many times");
            if (from.scheme() == "https" && to.scheme() != "https")
                throw HTTPError("The server redirected to an unencrypted address");
            request.url = to.toEncoded().toStdString();
            if (head.status == 303) {
                request.method = "GET";
                request.body.clear();
            }
            continue;
        }
        co_return std::make_unique<StreamedResponse>(std::move(exchange), std::move(head),
                                                     request.method == "HEAD", request.silenceTimeout);
    }
}

Task<std::unique_ptr<HTTPResponse>> QtBoundedHTTPClient::send(HTTPRequest request) {
    Exchange exchange;
    co_return co_await withTimeout(request.exchangeTimeout, exchange.run(request),
                                   HTTPError("The request timed out"));
}

} // namespace velk
