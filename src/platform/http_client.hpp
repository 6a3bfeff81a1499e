#pragma once

#include "base/task.hpp"

#include <limits>
#include <map>
#include <string>

namespace velk {

struct HTTPRequest {
    std::string method = "GET";
    /// Absolute, "http" or "https", and already percent-encoded.
    std::string url;
    std::map<std::string, std::string> headers;
    std::string body;
    /// How long the server may stay silent, for a client that hands the body on as it comes.
    Duration silenceTimeout = 60s;
    /// How long the whole exchange may take, for a client that reads the reply whole.
    Duration exchangeTimeout = 60s;
    /// All of the body that the caller will read: a client that reads the reply whole stops there and leaves
    /// the rest unread, whatever the server sends.
    std::size_t wantedBodyBytes = std::numeric_limits<std::size_t>::max();
    /// A redirect repeats the headers to another server, so it is never followed for a request with
    /// credentials.
    bool followsRedirects = false;
};

/// The server could not be reached, was not trusted, fell silent or hung up. A status code is no such
/// failure.
class HTTPError : public Error {
public:
    using Error::Error;
};

/// A response whose head has arrived. Destroying it abandons the rest.
class HTTPResponse : Pinned {
public:
    virtual ~HTTPResponse() = default;

    virtual int status() const = 0;
    virtual std::optional<std::string> header(std::string_view name) const = 0;
    /// The next piece of the body; empty at its end. The server is held back while nobody reads.
    virtual Task<std::string> read() = 0;
};

/// Verifies certificates, and keeps neither cookies nor a cache.
class HTTPClient : Pinned {
public:
    virtual ~HTTPClient() = default;

    virtual Task<std::unique_ptr<HTTPResponse>> send(HTTPRequest request) = 0;
};

} // namespace velk
