#include "VELK_Zarn_Host/clients/codex/app_server/app_server_client.hpp"
#include "VELK_Zarn_Host/clients/codex/app_server/requests.hpp"
#include "VELK_Zarn_Host/clients/codex/app_server/thread_settings_reader.hpp"
#include "support/codex/codex_home.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"
#include "support/test_context.hpp"

namespace velk::test {
namespace {

struct CodexAppServer : testing::Test {
    CodexAppServer() { workspace.install("com.openai.codex").location = folder / "ChatGPT.app"; }

    /// A runtime that runs `body` once it has read the "initialize" request.
    void script(const std::string& body) {
        writeScript(folder / "ChatGPT.app/Contents/Resources/codex",
                    "[ \"$1\" = --version ] && { echo ' 1.2 '; exit; }\ncd '" + folder.path().string() +
                        "'\nread line; echo \"$line\" >>initialize\n" + body);
    }
    void scriptAfterHandshake(const std::string& body) {
        script("echo '{\"id\":1,\"result\":{}}'; read line\n" + body);
    }
    std::string outcomeOf(CodexRequestOptions options = {}) {
        try {
            return loop.run(client.request("ask", Json::Object{}, options)).dump();
        } catch (const Error& error) {
            return error.what();
        }
    }

    ChildProcesses children;
    ScratchFolder folder;
    RealLoop loop;
    FakeWorkspace workspace;
    MemorySystemLog systemLog;
    ObservabilityCenter observability{loop, systemLog, ObservabilityRole::host,
                                      ObservabilityJournal(folder / "journal.jsonl", {})};
    CodexAppServerClient client{loop, children, workspace, observability};
    std::vector<CodexAppServerEvent> events;
    Subscription listener =
        client.onEvent().subscribe([this](const auto& event) { events.push_back(event); });
};

TEST_F(CodexAppServer, ThePinnedRuntimeAnswersEveryRequest) {
    const CodexHome home(folder / "home");
    home.addTask(CodexHome::threadID(1), "First task");
    home.appendLine(CodexHome::threadID(1), "turn_context", R"({"cwd":"/","approval_policy":"never",
        "sandbox_policy":{"type":"read-only"},"model":"big","effort":"high","summary":"auto"})"_json);
    home.installRuntime(folder / "ChatGPT.app");

    EXPECT_EQ(loop.run(client.start()).version, "codex-cli 0.177.3");
    EXPECT_FALSE(loop.run(readAccount(client)).needsSignIn);
    const auto threads = loop.run(listThreads(client, true));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].id, CodexHome::threadID(1));
    EXPECT_EQ(threads[0].title, "First task");
    EXPECT_FALSE(loop.run(loadModelCatalog(client)).at(0).supportedReasoningEfforts.empty());
    EXPECT_EQ(loop.run(loadPermissionProfiles(client, threads[0].cwd)).at(0).title, "Read Only");
    const CodexThreadSettingsReader reader{home.folder() / "state_5.sqlite"};
    EXPECT_EQ(loop.run(reader.readSettings(threads[0].id)).value().reasoningEffort, "high");
}

TEST_F(CodexAppServer, MatchesResponsesAndPassesOnTheRest) {
    EXPECT_EQ(failureOf([&] { loop.run(client.start()); }), "ChatGPT's bundled Codex runtime was not found");
    EXPECT_EQ(outcomeOf(), "Codex App Server stopped");

    scriptAfterHandshake(R"(read line
        printf '%s\n' 'noise' '[]' '{"id":1e300,"result":0}' '{"id":"2","result":0}' '{"id":2,"method":"may"}' '{"method":"note"}'
        printf '{"id":2,"res'; sleep 0.1; echo 'ult":null}'
        read line; echo '{"id":3,"error":{"message":"No such thread"}}'
        read line; echo '{"id":4}'
        read line; echo '{"id":5,"result": not even JSON'
        read line
        read line; echo '{"id":6,"result":"late"}'; echo ' out of cheese ' >&2; exit 1)");
    EXPECT_EQ(loop.run(client.start()).version, "1.2");
    EXPECT_EQ(Json::parse(readFile(folder / "initialize")),
              R"({"id":1,"method":"initialize","params":{"capabilities":{"experimentalApi":false},
        "clientInfo":{"name":"velk_zarn_host","title":"VELK Zarn Host","version":"0.3.0"}}})"_json);
    EXPECT_EQ(outcomeOf(), "null");
    EXPECT_EQ(outcomeOf(), "No such thread");
    EXPECT_EQ(outcomeOf(), "Codex App Server request failed");
    EXPECT_EQ(outcomeOf({.discardResult = true}), "{}");
    EXPECT_EQ(outcomeOf({.timeout = 10ms}), "Codex App Server request timed out");
    EXPECT_EQ(outcomeOf(), "Codex App Server failed: out of cheese");

    using namespace codex_app_server_event;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<Request>(events[0]).method, "may");
    EXPECT_EQ(std::get<Notification>(events[1]).params, "{}"_json);
    EXPECT_EQ(std::get<Terminated>(events[2]).message, "out of cheese");
}

TEST_F(CodexAppServer, AFailedHandshakeIsRepeatedWithANewChild) {
    script(R"(echo '{"id":1,"error":{"message":"Busy"}}'; echo '{"id":2,"result":{}}'; cat >/dev/null)");
    EXPECT_EQ(failureOf([&] { loop.run(client.start()); }), "Busy");
    EXPECT_EQ(outcomeOf(), "Codex App Server stopped");
    loop.run(client.start());
    loop.run(client.start());
    EXPECT_EQ(std::ranges::count(readFile(folder / "initialize"), '\n'), 2);
    EXPECT_TRUE(events.empty());
}

TEST_F(CodexAppServer, AStreamFasterThanItsParserWaitsInThePipeAndLosesNoLine) {
    // Of 64 KiB each: 512 MiB, four times what may wait.
    constexpr std::int64_t lines = 8192;
    scriptAfterHandshake(R"(d=$(head -c 65536 /dev/zero | tr '\0' x); i=0
        while [ $i -lt 8192 ]; do
            printf '{"method":"item/agentMessage/delta","params":{"n":%d,"delta":"%s"}}\n' $i "$d"; i=$((i+1))
        done
        touch written; cat >/dev/null)");
    const SerialWorker parser(loop, CodexAppServerClient::parserBounds);
    CodexAppServerClient held(loop, children, workspace, observability, parser);
    std::vector<std::int64_t> numbers;
    const Subscription counter = held.onEvent().subscribe([&](const CodexAppServerEvent& event) {
        const auto* delta = std::get_if<codex_app_server_event::Notification>(&event);
        numbers.push_back(delta ? delta->params["n"].integer().value_or(-1) : -1);
    });
    loop.run(held.start());

    const auto released = std::make_shared<std::atomic<bool>>(false);
    parser.post([released] { released->wait(false); });
    ASSERT_TRUE(loop.runUntil([&] { return held.isHoldingBack(); }, 5min));
    EXPECT_FALSE(std::filesystem::exists(folder / "written")) << "the runtime's writes must block";
    const auto isHeldBackEvent = [](const ObservabilityEvent& event) {
        return event.failureCode == ObservabilityIdentifier(CodexAppServerClient::heldBackCode);
    };
    EXPECT_EQ(std::ranges::count_if(observability.events(), isHeldBackEvent), 1);

    *released = true;
    released->notify_one();
    ASSERT_TRUE(loop.runUntil([&] { return std::ssize(numbers) >= lines; }, 5min));
    EXPECT_TRUE(std::ranges::equal(numbers, std::views::iota(std::int64_t{0}, lines)));
    EXPECT_TRUE(loop.runUntil([&] { return std::filesystem::exists(folder / "written"); }));
}

TEST(CodexOutputSplitter, DropsALineWithoutEndInSight) {
    CodexOutputSplitter splitter;
    const auto never = [](std::int64_t) { return false; };
    EXPECT_TRUE(splitter.append(std::string(CodexOutputSplitter::maximumLineLength + 1, 'x'), never).empty());
    EXPECT_EQ(splitter.append("x\nnext\n", never), std::vector<CodexOutputSplitter::Piece>{"next"});
}

} // namespace
} // namespace velk::test
