#pragma once

#include "platform/http_client.hpp"

namespace velk::test {

/// Keeps each request, at the moment when the server would act on it.
struct RecordingHTTPClient final : HTTPClient {
    struct Response final : HTTPResponse {
        explicit Response(int code) : code(code) {}
        int status() const override { return code; }
        std::optional<std::string> header(std::string_view) const override { return std::nullopt; }
        Task<std::string> read() override { co_return ""; }

        int code;
    };

    Task<std::unique_ptr<HTTPResponse>> send(HTTPRequest request) override {
        co_await sleepFor(latency);
        requests.push_back(std::move(request));
        if (!status)
            throw HTTPError("Unreachable");
        co_return std::make_unique<Response>(*status);
    }

    /// The method and URL of each request since the last call.
    std::vector<std::string> takeLines() {
        std::vector<std::string> lines;
        for (const HTTPRequest& request : std::exchange(requests, {}))
            lines.push_back(request.method + " " + request.url);
        return lines;
    }

    std::vector<HTTPRequest> requests;
    Duration latency{};
    /// Absent while the server cannot be reached.
    std::optional<int> status = 204;
};

} // namespace velk::test
