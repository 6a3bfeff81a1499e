#include "connectivity/relay/registration_client.hpp"
#include "platform/limits.hpp"
#include "support/expectations.hpp"
#include "support/http/recording_http_client.hpp"
#include "support/loops.hpp"

#include <gmock/gmock.h>

namespace velk {
namespace {

using testing::Pair;
using testing::UnorderedElementsAre;

struct RelayRegistration : testing::Test {
    std::optional<ControllerRemoteFailure> outcomeOf(Task<> request) {
        try {
            loop.run(std::move(request));
            return std::nullopt;
        } catch (const ControllerRemoteError& error) {
            return error.code();
        }
    }

    test::ManualLoop loop;
    test::RecordingHTTPClient http;
    const RemoteRelayRegistrationClient relay{http, *RelayURL::parse("https://relay.test/base?q=1#f"), "H",
                                              Bytes{0xFB, 0xFF}};
};

TEST_F(RelayRegistration, OnlyARequestWithABodySaysItIsJson) {
    loop.run(relay.registerHost());
    loop.run(relay.provisionDevice("phone", Bytes{0xFF, 0xFE}));
    loop.run(relay.revokeDevice("phone"));
    ASSERT_EQ(http.requests.size(), 3U);

    const auto& [registration, provisioning, revocation] =
        std::tie(http.requests[0], http.requests[1], http.requests[2]);
    EXPECT_EQ(registration.url, "https://relay.test/v1/hosts/H");
    EXPECT_EQ(registration.body, "{}");
    for (const HTTPRequest& request : http.requests)
        EXPECT_EQ(request.wantedBodyBytes, HTTPLimits::statusOnlyBodyBytes) << "Only the status counts";
    EXPECT_THAT(registration.headers, UnorderedElementsAre(Pair("Authorization", "Bearer -_8"),
                                                           Pair("Content-Type", "application/json")));
    EXPECT_EQ(provisioning.method, "PUT");
    EXPECT_EQ(provisioning.url, "https://relay.test/v1/hosts/H/devices/phone");
    EXPECT_EQ(Json::parse(provisioning.body), R"({"token":"__4"})"_json);
    EXPECT_EQ(revocation.method, "DELETE");
    EXPECT_EQ(revocation.body, "");
    EXPECT_THAT(revocation.headers, UnorderedElementsAre(Pair("Authorization", "Bearer -_8")));
}

TEST_F(RelayRegistration, NamesARefusalByItsStatus) {
    using enum ControllerRemoteFailure;
    const std::pair<int, std::optional<ControllerRemoteFailure>> answers[]{
        {204, std::nullopt},         {299, std::nullopt},     {401, authenticationFailed},
        {403, authenticationFailed}, {426, protocolMismatch}, {404, unavailable},
        {500, unavailable},          {199, unavailable},
    };
    for (const auto& [status, failure] : answers) {
        SCOPED_TRACE(status);
        http.status = status;
        EXPECT_EQ(outcomeOf(relay.unregisterHost()), failure);
    }
}

} // namespace
} // namespace velk
