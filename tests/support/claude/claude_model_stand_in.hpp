#pragma once

#include "base/json.hpp"
#include "support/http/loopback_http_server.hpp"

namespace velk::test {

/// Claude's model service as Claude Code reaches it: the Messages API, streamed or not. A prompt gets the
/// answer written for it; a turn whose tool has run gets the words written for its end.
class ClaudeModelStandIn {
public:
    struct Answer {
        std::string text;
        /// Run with the Bash tool after the text, when present.
        std::optional<std::string> command;
        std::string afterCommand = "Done.";
        /// How often the command runs in the turn, one run after the other.
        int runs = 1;
    };

    ClaudeModelStandIn();

    void answer(std::string prompt, Answer answer);
    std::string url() const { return server_.url(); }

private:
    LoopbackHTTPServer::Response respond(const LoopbackHTTPServer::Request& request);
    /// The content of the answer to a request.
    std::vector<Json> reply(const Json& request);

    std::vector<std::pair<std::string, Answer>> answers_;
    int responseCount_ = 0;
    LoopbackHTTPServer server_;
};

} // namespace velk::test
