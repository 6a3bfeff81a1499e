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

} // namespace velk
