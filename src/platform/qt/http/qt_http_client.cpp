#include "platform/qt/http/qt_http_client.hpp"

#include "base/promise.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace velk {
namespace {

constexpr qint64 readAheadBytes = 4 << 20;

class QtHTTPResponse final : public HTTPResponse {
public:
    QtHTTPResponse(QNetworkReply* reply, Duration timeout) : reply_(reply), timeout_(timeout) {
        reply->setReadBufferSize(readAheadBytes);
        QObject::connect(reply, &QNetworkReply::readyRead, &receiver_, [this] { waiters_.wakeAll(); });
        QObject::connect(reply, &QNetworkReply::finished, &receiver_, [this] { waiters_.wakeAll(); });
    }

    int status() const override {
        return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    std::optional<std::string> header(std::string_view name) const override {
        const QByteArray key = QByteArrayView(name).toByteArray();
        return reply_->hasRawHeader(key) ? std::optional(reply_->rawHeader(key).toStdString()) : std::nullopt;
    }

    Task<std::string> read() override {
        co_await waitForProgress();
        co_return reply_->readAll().toStdString();
    }

    /// Until there is something to read or the response is complete.
    Task<> waitForProgress() {
        try {
            co_await withTimeout(timeout_, waitWithoutLimit(), HTTPError("The request timed out"));
        } catch (const HTTPError&) {
            // Otherwise the connection stays busy with a server that may never finish.
            reply_->abort();
            throw;
        }
        if (reply_->bytesAvailable() == 0 && transportFailed())
            throw HTTPError(reply_->errorString().toStdString());
    }

private:
    Task<> waitWithoutLimit() {
        while (reply_->bytesAvailable() == 0 && !reply_->isFinished())
            co_await waiters_.wait();
    }

    /// Qt reports a status of 400 or more as an error too.
    bool transportFailed() const { return reply_->error() != QNetworkReply::NoError && status() < 400; }

    std::unique_ptr<QNetworkReply> reply_;
    Duration timeout_;
    WaitList waiters_;
    QObject receiver_;
};

QNetworkRequest translate(const HTTPRequest& request) {
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(request.url), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https"))
        throw HTTPError("The address is not a valid web address");

    QNetworkRequest result(url);
    for (const auto& [name, value] : request.headers)
        result.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    const bool follows = request.followsRedirects && !result.hasRawHeader("Authorization");
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        follows ? QNetworkRequest::NoLessSafeRedirectPolicy
                                : QNetworkRequest::ManualRedirectPolicy);
    result.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return result;
}

} // namespace

QtHTTPClient::QtHTTPClient() = default;
QtHTTPClient::~QtHTTPClient() = default;

Task<std::unique_ptr<HTTPResponse>> QtHTTPClient::send(HTTPRequest request) {
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply =
        request.method == "GET"
            ? network_->get(translate(request))
            : network_->sendCustomRequest(translate(request), QByteArray::fromStdString(request.method),
                                          QByteArray::fromStdString(request.body));
    auto response = std::make_unique<QtHTTPResponse>(reply, request.silenceTimeout);
    co_await response->waitForProgress();
    co_return std::move(response);
}

} // namespace velk
