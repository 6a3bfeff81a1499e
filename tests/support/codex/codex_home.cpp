#include "support/codex/codex_home.hpp"

#include "support/locations.hpp"

#include <fmt/core.h>

namespace velk::test {
namespace {

constexpr std::string_view timestamp = "2026-01-02T03:04:05.000Z";

constexpr std::string_view configuration = R"(model_provider = "stub"

[model_providers.stub]
name = "Stub"
base_url = "http://127.0.0.1:9/v1"

[analytics]
enabled = false

[features]
plugins = false
)";

Path pinnedRuntime() {
    std::error_code missing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             sourceFolder() / "tests/runtimes/codex/node_modules/@openai", missing)) {
        if (entry.path().native().ends_with("/bin/codex"))
            return entry.path();
    }
    throw std::logic_error("The Codex runtime is not installed: run scripts/setup-tests");
}

} // namespace

CodexHome::CodexHome(Path home) : home_(std::move(home)) {
    writeFileAtomically(folder() / "config.toml", configuration);
    writeGlobalState("{}");
}

void CodexHome::writeGlobalState(std::string_view json) const {
    writeFileAtomically(folder() / ".codex-global-state.json", json);
}

std::string CodexHome::threadID(int number) {
    return fmt::format("019b7c9e-0000-7000-8000-{:012}", number);
}

void CodexHome::addTask(const std::string& threadID, const std::string& firstMessage) const {
    appendLine(threadID, "session_meta",
               Json::Object{{"id", threadID},
                            {"timestamp", timestamp},
                            {"cwd", home_.string()},
                            {"originator", "test"},
                            {"cli_version", "0.177.3"},
                            {"source", "cli"},
                            {"model_provider", "stub"}});
    appendLine(threadID, "event_msg", Json::Object{{"type", "user_message"}, {"message", firstMessage}});
}

void CodexHome::appendEvent(const std::string& threadID, std::string_view payload) const {
    appendLine(threadID, "event_msg", Json::parse(payload));
}

void CodexHome::appendLine(const std::string& threadID, std::string_view type, const Json& payload) const {
    appendToFile(logOf(threadID), fmt::format(R"({{"timestamp":"{}","type":"{}","payload":{}}})"
                                              "\n",
                                              timestamp, type, payload.dump()));
}

Path CodexHome::logOf(const std::string& threadID) const {
    return folder() / fmt::format("sessions/2026/01/02/rollout-2026-01-02T03-04-05-{}.jsonl", threadID);
}

void CodexHome::installRuntime(const Path& bundle) const {
    // The host passes no HOME, and without one the runtime would use the account's real home folder. The
    // proxy keeps it off the network.
    writeScript(bundle / "Contents/Resources/codex",
                fmt::format("export HOME='{}' ALL_PROXY=http://127.0.0.1:9\n"
                            "[ \"$1\" = app-server ] && echo $$ >\"$HOME/runtime.pid\"\n"
                            "exec '{}' \"$@\"\n",
                            home_.string(), pinnedRuntime().string()));
}

int CodexHome::runtimeProcess() const {
    return std::stoi(readFile(home_ / "runtime.pid"));
}

} // namespace velk::test
