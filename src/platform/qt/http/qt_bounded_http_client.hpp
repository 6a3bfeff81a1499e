#pragma once

#include "platform/http_client.hpp"

namespace velk {

/// For small requests to a server that may be hostile, such as the relay's: the reply is read whole, its
/// head and body each within a bound, and the time-out ends the connection, however the server behaves.
/// One connection a request, closed after it; redirects are never followed.
class QtBoundedHTTPClient final : public HTTPClient {
public:
    /// A few header lines; no reply of such a server needs more.
    static constexpr std::size_t maximumHeadBytes = 16 * 1024;
    static constexpr std::size_t maximumBodyBytes = 1 << 20;

    /// Bounds the whole exchange by its `exchangeTimeout`.
    Task<std::unique_ptr<HTTPResponse>> send(HTTPRequest request) override;
};

} // namespace velk
