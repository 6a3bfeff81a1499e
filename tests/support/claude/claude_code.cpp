#include "support/claude/claude_code.hpp"

#include "base/error.hpp"
#include "support/locations.hpp"

#include <fmt/core.h>

namespace velk::test {
namespace {

Path pinnedProgram() {
    const Path program =
        sourceFolder() / "tests/runtimes/claude/node_modules/@anthropic-ai/claude-code-linux-x64/claude";
    if (!std::filesystem::exists(program))
        throw std::logic_error("Claude Code is not installed: run scripts/setup-tests");
    return program;
}

Environment offline(const Path& home, const std::string& modelURL) {
    Environment environment = currentEnvironment();
    environment["HOME"] = home.native();
    environment["ANTHROPIC_BASE_URL"] = modelURL;
    environment["ANTHROPIC_API_KEY"] = "stand-in";
    environment["DISABLE_TELEMETRY"] = "1";
    environment["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
    return environment;
}

} // namespace

ClaudeCode::ClaudeCode(TestLoop& loop, const Path& home, const Path& folder, const std::string& sessionID,
                       const std::string& modelURL)
    : loop_(loop),
      program_(loop,
               {"env", "-C", folder.native(), pinnedProgram().native(), "-p", "--input-format", "stream-json",
                "--output-format", "stream-json", "--verbose", "--permission-prompt-tool", "stdio",
                "--session-id", sessionID},
               offline(home, modelURL)) {}

void ClaudeCode::runTurn(std::string_view prompt) {
    send(Json::Object{{"type", "user"}, {"message", Json::Object{{"role", "user"}, {"content", prompt}}}});
    while (true) {
        const Json message = await("");
        if (message["type"].stringView() == "result")
            return;
        if (message["type"].stringView() == "control_request" &&
            message["request"]["subtype"].stringView() == "can_use_tool")
            send(Json::Object{
                {"type", "control_response"},
                {"response",
                 Json::Object{{"subtype", "success"},
                              {"request_id", message["request_id"]},
                              {"response", Json::Object{{"behavior", "allow"},
                                                        {"updatedInput", message["request"]["input"]}}}}}});
    }
}

void ClaudeCode::stopTurnAtPermission(std::string_view prompt) {
    send(Json::Object{{"type", "user"}, {"message", Json::Object{{"role", "user"}, {"content", prompt}}}});
    await("control_request");
    send(Json::Object{{"type", "control_request"},
                      {"request_id", "stop"},
                      {"request", Json::Object{{"subtype", "interrupt"}}}});
    await("result");
}

void ClaudeCode::send(const Json& message) {
    program_.write(asBytes(message.dump() + "\n"));
}

Json ClaudeCode::await(std::string_view type) {
    while (true) {
        const auto hasLine = [&] { return program_.output().find('\n', consumed_) != std::string::npos; };
        if (!loop_.runUntil([&] { return hasLine() || !program_.isRunning(); }, 60s) || !hasLine())
            throw Error(fmt::format("Claude Code sent no {} message", type));
        const std::size_t end = program_.output().find('\n', consumed_);
        const Json message =
            Json::parse(std::string_view(program_.output()).substr(consumed_, end - consumed_));
        consumed_ = end + 1;
        if (type.empty() || message["type"].stringView() == type)
            return message;
    }
}

} // namespace velk::test
