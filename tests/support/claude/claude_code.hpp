#pragma once

#include "base/json.hpp"
#include "support/e2e/program.hpp"

namespace velk::test {

/// The pinned Claude Code program, run as Claude Desktop runs it: prompts, answers and permission requests
/// go over standard input and output as lines of JSON. It stays offline, talking to a model stand-in.
class ClaudeCode {
public:
    ClaudeCode(TestLoop& loop, const Path& home, const Path& folder, const std::string& sessionID,
               const std::string& modelURL);

    /// Sends the prompt and allows what the turn asks for, until the turn has ended.
    void runTurn(std::string_view prompt);
    /// Sends the prompt and stops the turn when it asks for permission, as the user's stop button does.
    void stopTurnAtPermission(std::string_view prompt);

private:
    void send(const Json& message);
    /// The next message of the kind, skipping others; throws if none comes.
    Json await(std::string_view type);

    TestLoop& loop_;
    Program program_;
    std::size_t consumed_ = 0;
};

} // namespace velk::test
