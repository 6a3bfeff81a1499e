#pragma once

#include "platform/http_client.hpp"

class QNetworkAccessManager;

namespace velk {

class QtHTTPClient final : public HTTPClient {
public:
    QtHTTPClient();
    ~QtHTTPClient() override;

    Task<std::unique_ptr<HTTPResponse>> send(HTTPRequest request) override;

private:
    /// Made on first use: most hosts never need it.
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace velk
