#pragma once

#include "VELK_Zarn_Host/clients/codex/codex_integration_service.hpp"
#include "support/codex/chatgpt_stand_in.hpp"
#include "support/codex/codex_home.hpp"
#include "support/codex/scripted_transcription.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk::test {

/// Answers each method with a fixed result, after its delay.
struct ScriptedAppServer final : CodexAppServerServing {
    std::map<std::string, Json> results{
        {"account/read", R"({"requiresOpenaiAuth":true,"account":{"email":"a@example.org"}})"_json},
        {"thread/list", R"({"data":[{"id":"a","name":"Alpha","cwd":"/a","updatedAt":30},
                                    {"id":"b","name":"Beta","cwd":"/b","updatedAt":20}]})"_json},
        {"model/list", R"({"data":[
            {"id":"small","displayName":"Small","supportedReasoningEfforts":[{"reasoningEffort":"low"}]},
            {"id":"nameless","displayName":" "},
            {"id":"big","displayName":"Big","isDefault":true,"defaultReasoningEffort":"low",
             "supportedReasoningEfforts":[{"reasoningEffort":"low"},{"reasoningEffort":"x-high"}],
             "serviceTiers":[{"id":"t1","name":"Flex"},{"id":"t2","name":"Priority"}]}]})"_json},
        {"permissionProfile/list",
         R"({"data":[{"id":":read-only_now:","allowed":true},{"id":"root"}]})"_json}};
    std::map<std::string, Duration> delays;
    std::optional<CodexAppServerFailure> startFailure;
    std::optional<CodexAppServerFailure> requestFailure;
    Signal<CodexAppServerEvent> events;

    int starts = 0;
    std::map<std::string, std::vector<Json>> requests;

    Task<CodexRuntime> start() override {
        ++starts;
        if (startFailure)
            throw CodexAppServerError(*startFailure);
        co_return CodexRuntime{"/codex", "1.0"};
    }
    void stop() override {}
    Task<Json> request(std::string method, Json params, CodexRequestOptions) override {
        requests[method].push_back(params);
        co_await sleepFor(delays[method]);
        if (requestFailure)
            throw CodexAppServerError(*requestFailure);
        co_return results.at(method);
    }
    const Signal<CodexAppServerEvent>& onEvent() const override { return events; }
};

/// The service on a manual clock, with Codex running in front as process 4001.
struct CodexServiceFixture : testing::Test {
    CodexServiceFixture() {
        desktop.workspace.startInFront("com.openai.codex");
        construct();
    }

    /// As at a new launch of the host.
    void construct() {
        auto owned = std::make_unique<ScriptedAppServer>();
        server = owned.get();
        service.emplace(context, desktop, engine, std::move(owned));
    }
    void start() {
        service->start();
        settle();
    }
    /// Long enough for the refreshes that changes schedule, too short for a poll.
    void settle() { loop.advance(500ms); }

    const CodexStateSnapshot& state() const { return service->snapshot(); }
    std::vector<std::string> slots() const { return threadIDsOf(state().agentSlots); }
    CodexThreadPhase phaseOf(const std::string& threadID) const {
        return findBy(state().agentSlots, &CodexThreadDescriptor::id, threadID)->phase;
    }
    std::ptrdiff_t countEvents(std::string_view code) const {
        return std::ranges::count(context.observability.events(), ObservabilityIdentifier(code),
                                  &ObservabilityEvent::failureCode);
    }

    /// Adds the message to `results` when the action completes, after the failure's name if it failed.
    void begin(CodexAction action) {
        service->perform(std::move(action), UUID::random(), [this](const CodexActionResult& result) {
            results.push_back(result.success
                                  ? result.message
                                  : fmt::format("{}: {}", rawValue(*result.failure), result.message));
            preview = result.threadPreview;
        });
    }
    std::string perform(CodexAction action) {
        results.clear();
        begin(std::move(action));
        return loop.runUntil([&] { return !results.empty(); }) ? results.back() : "no result";
    }

    TestContext<> context;
    ManualLoop& loop = context.loop;
    FakeDesktop desktop{loop};
    CodexHome home{context.paths.home};
    ChatGPTStandIn chatGPT{loop, home.socket()};
    ScriptedTranscription engine;
    ScriptedAppServer* server = nullptr;
    std::vector<std::string> results;
    std::optional<AgentTaskPreview> preview;
    std::optional<CodexIntegrationService> service;
};

} // namespace velk::test
