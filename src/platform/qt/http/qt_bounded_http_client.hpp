#pragma once

#include "platform/http_client.hpp"
#include "platform/limits.hpp"

namespace velk {

/// For small requests to a server that may be hostile, such as the relay's: the reply is read whole, its
/// head and body each within a bound, and the time-out ends the connection, however the server behaves.
/// One connection a request, closed after it; redirects are never followed.
class QtBoundedHTTPClient final : public HTTPClient {
public:
    /// Bounds the whole exchange by its `exchangeTimeout`.
    Task<std::unique_ptr<HTTPResponse>> send(HTTPRequest request) override;
};

/// For a large download from a server that may misbehave: each reply's head within its bound and the
/// request's `exchangeTimeout`, however the server behaves, then the body handed on as it comes, each piece
/// within `silenceTimeout`. One connection a request, closed with the response; a few redirects are
/// followed when the request allows them.
class QtStreamingHTTPClient final : public HTTPClient {
public:
    static constexpr int maximumRedirects = 5;

    Task<std::unique_ptr<HTTPResponse>> send(HTTPRequest request) override;
};

} // namespace velk
