#include "connectivity/relay/registration_client.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "platform/limits.hpp"

namespace velk {
namespace {

using enum ControllerRemoteFailure;

/// A controller chooses its own id, and ".." would turn revoking it into deleting the host.
std::string segment(std::string_view id) {
    if (auto encoded = text::pathSegment(id))
        return std::move(*encoded);
    throw ControllerRemoteError(unavailable);
}

} // namespace

Task<> RemoteRelayRegistrationClient::registerHost() const {
    return request("PUT", std::nullopt, "{}");
}

Task<> RemoteRelayRegistrationClient::unregisterHost() const {
    return request("DELETE", std::nullopt, {});
}

Task<> RemoteRelayRegistrationClient::provisionDevice(std::string deviceID, Bytes deviceToken) const {
    return request("PUT", std::move(deviceID),
                   Json(Json::Object{{"token", base64URLEncoded(deviceToken)}}).dump());
}

Task<> RemoteRelayRegistrationClient::revokeDevice(std::string deviceID) const {
    return request("DELETE", std::move(deviceID), {});
}

Task<> RemoteRelayRegistrationClient::request(std::string method, std::optional<std::string> deviceID,
                                              std::string body) const {
    const std::string path =
        "v1/hosts/" + segment(hostID_) + (deviceID ? "/devices/" + segment(*deviceID) : "");
    HTTPRequest request{.method = std::move(method),
                        .url = baseURL_.resolving(path),
                        .headers = {{"Authorization", "Bearer " + base64URLEncoded(ownerToken_)}},
                        .body = std::move(body),
                        .wantedBodyBytes = HTTPLimits::statusOnlyBodyBytes};
    if (!request.body.empty())
        request.headers["Content-Type"] = "application/json";

    const int status = (co_await http_.send(std::move(request)))->status();
    if (status == 401 || status == 403)
        throw ControllerRemoteError(authenticationFailed);
    if (status == 426)
        throw ControllerRemoteError(protocolMismatch);
    if (status < 200 || status > 299)
        throw ControllerRemoteError(unavailable);
}

} // namespace velk
