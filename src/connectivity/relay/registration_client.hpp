#pragma once

#include "connectivity/relay/relay_url.hpp"
#include "platform/http_client.hpp"

namespace velk {

/// Tells the relay of this host and of the controllers that may reach it. Throws `ControllerRemoteError` or
/// `HTTPError`, and retries nothing.
class RemoteRelayRegistrationClient {
public:
    RemoteRelayRegistrationClient(HTTPClient& http, RelayURL baseURL, std::string hostID, Bytes ownerToken)
        : http_(http),
          baseURL_(std::move(baseURL)),
          hostID_(std::move(hostID)),
          ownerToken_(std::move(ownerToken)) {}

    Task<> registerHost() const;
    Task<> unregisterHost() const;
    Task<> provisionDevice(std::string deviceID, Bytes deviceToken) const;
    Task<> revokeDevice(std::string deviceID) const;

private:
    Task<> request(std::string method, std::optional<std::string> deviceID, std::string body) const;

    HTTPClient& http_;
    RelayURL baseURL_;
    std::string hostID_;
    Bytes ownerToken_;
};

} // namespace velk
