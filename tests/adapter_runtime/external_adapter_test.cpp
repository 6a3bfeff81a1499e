#include "adapter_runtime/bundle_inspection.hpp"
#include "adapter_runtime/external_adapter.hpp"
#include "adapter_runtime/technique_broker.hpp"
#include "base/text.hpp"
#include "support/adapters/puppet.hpp"
#include "support/desktop/fake_desktop.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <csignal>

namespace velk {
namespace {

using enum ClientActionFailure;
using Phase = ClientServicePhase;
using testing::ElementsAre;

constexpr char malformed[] = "The adapter sent malformed protocol data";
constexpr char tooLarge[] = "The adapter sent a message larger than 1 MiB";
constexpr char timedOut[] = "The adapter request timed out";

/// A real child on a clock that stands still: no deadline passes unless the test lets it.
struct ExternalAdapterTest : testing::Test {
    void SetUp() override {
        adapter.onState = [this](const ClientStateSnapshot& state) { announced.push_back(state.detail); };
        adapter.onActionResult = [this](const ClientActionResult& result) {
            EXPECT_TRUE(results.emplace(result.requestID, result).second) << "a second result";
        };
        adapter.start();
        ASSERT_TRUE(reaches(Phase::ready)) << adapter.state().detail;
    }

    InstalledAdapter approvedBundle() const {
        InstalledAdapter installed = inspectBundle(puppet.write(scratch.path()));
        installed.isApproved = true;
        return installed;
    }

    bool reaches(Phase phase) {
        return loop.waitUntil([&] { return adapter.state().servicePhase == phase; });
    }
    bool childEnds() {
        return loop.waitUntil([&] { return adapter.state().detail.starts_with("Adapter exited"); });
    }

    UUID begin(std::string python) {
        const UUID id = UUID::random();
        adapter.execute(puppet.action(std::move(python)), id);
        return id;
    }
    ClientActionResult resultOf(UUID id) {
        EXPECT_TRUE(loop.waitUntil([&] { return results.contains(id); }));
        return results.at(id);
    }
    Json ask(std::string python) { return test::reported(resultOf(begin(std::move(python)))); }

    /// Returns once the child has stopped reading.
    UUID beginHanging() {
        const UUID id = begin("send(method='adapter.state', params=state('Hanging')); time.sleep(600)");
        EXPECT_TRUE(loop.waitUntil([&] { return adapter.state().detail == "Hanging"; }));
        return id;
    }

    ChildProcesses children;
    test::ScratchFolder scratch;
    test::ManualLoop loop;
    test::FakeDesktop desktop{loop};
    const test::Puppet puppet{.techniques = {ClientTechnique::osAPIs, ClientTechnique::storageInspection,
                                             ClientTechnique::cli, ClientTechnique::customHooks}};
    std::vector<std::string> announced;
    std::map<UUID, ClientActionResult> results;
    ExternalAdapter adapter{
        loop,
        approvedBundle(),
        {scratch.path(), "/temporary"},
        std::make_shared<TechniqueBroker>(loop, desktop, children, puppet.techniques, scratch / "hooks")};
};

TEST_F(ExternalAdapterTest, LaunchesInTheBundleWithAnEnvironmentOfItsOwn) {
    const std::string data = scratch.path();
    EXPECT_EQ(
        ask("detail = [os.getcwd(), sys.argv[1:], open('/proc/self/environ').read().split('\\0')[:-1]]"),
        Json(Json::Array{
            adapter.installed().bundleURL.native(), Json::Array{},
            Json::Array{"PATH=/usr/bin:/bin", "TMPDIR=/temporary", "VELK_ZARN_ADAPTER_DATA_DIR=" + data}}));
    EXPECT_EQ(ask("detail = received[0]['params']"), Json(Json::Object{{"adapterProtocolVersion", 1},
                                                                       {"clientID", "org.example.puppet"},
                                                                       {"adapterVersion", "1.0"},
                                                                       {"dataDirectory", data}}));
    for (int count = 0; count < 3; ++count)
        adapter.refresh();
    EXPECT_EQ(ask("detail = [message['method'][8:] for message in received]"),
              R"(["initialize","start","refresh","execute","execute","refresh","execute"])"_json);
}

TEST_F(ExternalAdapterTest, AppliesStatesInTheOrderOfTheLines) {
    begin("result['resultingState'] = state('First')\n"
          "write(json.dumps({'id': request['id'], 'result': result}) + '\\r\\n\\n' +\n"
          "      json.dumps({'method': 'adapter.state', 'params': state('Last')}) + '\\n')\n"
          "os._exit(3)");
    ASSERT_TRUE(childEnds());
    EXPECT_THAT(announced, ElementsAre("Ready", "First", "Last", "Adapter exited with status 3"));
    EXPECT_TRUE(results.begin()->second.success);
    EXPECT_EQ(adapter.state().sequence, 8);
    EXPECT_EQ(resultOf(begin("")).detail, "The adapter is not running");
}

TEST_F(ExternalAdapterTest, TakesATextSpeltOtherwiseAsAChange) {
    const auto valueOf = [&] {
        const auto found = adapter.state().behaviorStates.find("b");
        return found == adapter.state().behaviorStates.end() ? ""
                                                             : found->second.value->string().value_or("");
    };
    for (const auto& [spelling, python] :
         {std::pair{"\u00E9", "\\u00e9"}, std::pair{"e\u0301", "e\\u0301"}}) {
        begin(fmt::format("send(method='adapter.state', params=state(behaviorStates={{'b': {{'behaviorID': "
                          "'b', 'isAvailable': True, 'isActive': False, 'options': [], 'value': '{}'}}}}))",
                          python));
        EXPECT_TRUE(loop.waitUntil([&] { return valueOf() == spelling; })) << valueOf();
    }
}

TEST_F(ExternalAdapterTest, SurvivesWhatIsNoBreachOfTheProtocol) {
    EXPECT_EQ(resultOf(begin("answer = {'error': {'code': 'TargetNotFound', 'message': ''}}")).failure,
              internalFailure);
    EXPECT_EQ(resultOf(begin("answer = {'error': {'code': 'targetNotFound', 'message': 'Gone'}}")).failure,
              targetNotFound);
    EXPECT_EQ(adapter.failureDetail(), "Gone");
    // Too large for the host to send: the host's own line, not the adapter's.
    EXPECT_EQ(resultOf(begin(std::string(VELKAdapterLimits::maximumMessageBytes, '#'))).detail,
              "The host's message to the adapter exceeded the 1 MiB message limit");

    EXPECT_EQ(ask(fmt::format("write('{{\"method\":\"adapter.log\"}}'.ljust({}) + '\\n'); "
                              "sys.stderr.write('x' * 200000)",
                              VELKAdapterLimits::maximumMessageBytes)),
              nullptr);
    EXPECT_EQ(ask("detail = technique('url')"), "The adapter did not declare this automation technique");
    EXPECT_EQ(ask("detail = [technique('os', operation='application.running', bundleIdentifier='x')]"),
              "[null]"_json);
    EXPECT_EQ(ask("detail = technique('os', operation='application.activate', bundleIdentifier='a\\u0000b')"),
              Json(std::string("Application a\0b is not installed", 32)));
    // Read whole, the file is too large to send back: the adapter hears that, not a word of its own lines.
    EXPECT_EQ(ask("(DATA / 'big').write_text('x' * 900000)\n"
                  "send(id='big', method='technique.storage',\n"
                  "     params={'operation': 'file.read', 'path': str(DATA / 'big')})\n"
                  "detail = receive()"),
              R"({"id": "big", "error": {"code": "technique_failed",
                  "message": "The technique result exceeded the 1 MiB message limit"}})"_json);

    const UUID misdirected = UUID::random();
    adapter.execute({.clientID = ClientID::mac}, misdirected);
    EXPECT_EQ(resultOf(misdirected).failure, unknownClient);
}

TEST_F(ExternalAdapterTest, AnswersWhateverTheLengthOfTheAdaptersID) {
    // Two events that fit one answer to a short id, but not to this one.
    EXPECT_EQ(ask("inbox = technique('hooks', operation='create')\n"
                  "folder = os.path.dirname(inbox['commandPath'])\n"
                  "for n in range(2):\n"
                  "    open(f'{folder}/.e{n}', 'w').write('x' * 392475)\n"
                  "    os.rename(f'{folder}/.e{n}', f'{folder}/event.{n}.json')\n"
                  "while any(name.startswith('event.') for name in os.listdir(folder)): time.sleep(0.01)\n"
                  "time.sleep(0.2)\n"
                  "drain = {'operation': 'drain', 'inboxID': inbox['inboxID']}\n"
                  "send(id='i' * 2000, method='technique.hooks', params=drain)\n"
                  "first = receive()\n"
                  "detail = [len(first.get('result', [])), len(technique('hooks', **drain))]"),
              "[1, 1]"_json);
    // An error that repeats what was asked is too long to send as it stands.
    EXPECT_EQ(
        ask("asked = {'id': 'e', 'method': 'technique.storage', 'params': {'operation': '', 'path': 'x'}}\n"
            "asked['params']['operation'] = 'y' * (" +
            std::to_string(VELKAdapterLimits::maximumMessageBytes) +
            " - len(json.dumps(asked)))\n"
            "send(**asked)\n"
            "detail = receive()['error']['message']"),
        "The technique result exceeded the 1 MiB message limit");
}

TEST_F(ExternalAdapterTest, EndsAChildThatBreaksTheProtocol) {
    const std::pair<std::string, std::string> cases[] = {
        {"write('hello\\n')", malformed},
        {fmt::format("write('{{}}'.ljust({}) + '\\n')", VELKAdapterLimits::maximumMessageBytes + 1),
         tooLarge},
        {"while True: write('x' * 65536)", tooLarge},
        {"answer = {'result': None}", malformed},
        {"answer = {'result': result, 'error': {'code': '', 'message': ''}}", malformed},
        {"answer = {'result': result, 'params': 1}", malformed},
        {"send(id='never sent', result=1)", malformed},
        {"send(method='technique.os')", malformed},
        {"send(id='1', method='adapter.state', params=state())", malformed},
        {"send(method='adapter.state', params=state(clientID='mac'))", malformed},
        {"result['requestID'] = request['id']", malformed},
        {"result['resultingState'] = state(clientID='mac')", malformed},
    };
    for (const auto& [python, sentence] : cases) {
        SCOPED_TRACE(python);
        const ClientActionResult result = resultOf(begin(python));
        EXPECT_EQ(result.detail, sentence);
        EXPECT_EQ(result.failure, verificationFailed);
        ASSERT_TRUE(childEnds());
        adapter.restart();
        ASSERT_TRUE(reaches(Phase::ready));
    }
}

TEST_F(ExternalAdapterTest, OneTimeOutEndsTheChildAndEveryRequestEvenOneNotYetWritten) {
    const UUID first = beginHanging();
    loop.advance(10s);
    const UUID unwritten = begin(std::string(500'000, '#'));
    loop.advance(5s - 1ms);
    EXPECT_TRUE(results.empty());

    loop.advance(1ms);
    EXPECT_EQ(results.at(first).failure, timeout);
    EXPECT_EQ(results.at(unwritten).detail, timedOut);
    ASSERT_TRUE(childEnds());
    EXPECT_EQ(adapter.state().detail, "Adapter exited with status 15");
}

TEST_F(ExternalAdapterTest, EndsAChildThatLetsItsInputPileUp) {
    const UUID action = beginHanging();
    for (int count = 0; count < 50; ++count)
        adapter.realtime({puppet.id, std::string(100'000, 'x')});
    EXPECT_EQ(resultOf(action).detail, "The adapter stopped reading its input");
}

TEST_F(ExternalAdapterTest, HoldsBackAChildThatAsksFasterThanItReads) {
    EXPECT_EQ(ask("(DATA / 'big').write_text('x' * 600000)\n"
                  "params = {'operation': 'file.read', 'path': str(DATA / 'big')}\n"
                  "for _ in range(12): send(id='t', method='technique.storage', params=params)\n"
                  "time.sleep(0.5)\n"
                  "detail = sum(len(receive()['result']) for _ in range(12))"),
              12 * 800'000);
}

TEST_F(ExternalAdapterTest, ASlowTechniqueDoesNotHideTheExitOfItsChild) {
    const UUID action = begin("technique('cli', executable='/bin/sh', environment={},\n"
                              "          arguments=['-c', f'kill -9 {os.getpid()}; exec /bin/sleep 600'])");
    // Only a message to it shows that the child has gone. The clock stays short of the action's time-out.
    ASSERT_TRUE(loop.waitUntil([&] {
        adapter.realtime({puppet.id, "probe"});
        return adapter.failureDetail() == "The adapter is not running";
    }));
    for (int second = 0; second < 14 && !loop.waitUntil([&] { return results.contains(action); }, 200ms);
         ++second)
        loop.advance(1s);

    EXPECT_EQ(resultOf(action).detail, "The adapter process terminated");
    ASSERT_TRUE(childEnds());
    EXPECT_EQ(adapter.state().detail, "Adapter exited with status 9");
}

TEST_F(ExternalAdapterTest, NothingOfAnOldChildTouchesItsSuccessor) {
    const auto oldChild =
        ask("signal.signal(signal.SIGTERM, signal.SIG_IGN); detail = os.getpid()").integer();
    const UUID action = beginHanging();
    adapter.refresh();
    loop.drain();
    announced.clear();

    adapter.restart();
    EXPECT_EQ(adapter.state().detail, "Restarting adapter");
    loop.advance(AdapterProcess::stopTimeout);
    EXPECT_FALSE(resultOf(action).success);
    ASSERT_TRUE(loop.waitUntil([&] { return ::kill(static_cast<pid_t>(*oldChild), 0) != 0; }));

    ASSERT_TRUE(reaches(Phase::ready));
    EXPECT_NE(ask("detail = os.getpid()").integer(), oldChild);
    EXPECT_THAT(announced, ElementsAre("Ready"));
}

TEST_F(ExternalAdapterTest, NeverLaunchesABundleThatChangedAfterItsApproval) {
    test::appendToFile(adapter.installed().executableURL, "#");
    adapter.restart();
    ASSERT_TRUE(reaches(Phase::failed));
    EXPECT_EQ(adapter.state().detail, "The adapter has not been approved");
    EXPECT_EQ(readFile(scratch / "stopped"), "yes");
    EXPECT_EQ(text::split(readFile(scratch / "launches"), '\n').size(), 1);
}

TEST_F(ExternalAdapterTest, FetchesAssetsWhetherOrNotTheirReaderStays) {
    TaskScope scope(loop);
    std::vector<std::string> outcomes;
    const auto fetch = [&]() -> Task<> {
        try {
            outcomes.push_back(encodeHex((co_await adapter.asset({puppet.id, "icon"}))->data));
        } catch (const Error& error) {
            outcomes.emplace_back(error.what());
        }
    };
    scope.spawn(fetch).cancel();
    ask("handlers['adapter.asset'] = lambda asked: asked | {'token': 'other', 'mediaType': '', 'data': ''}");
    scope.spawn(fetch);
    ASSERT_TRUE(childEnds());
    EXPECT_THAT(outcomes, ElementsAre("000102", malformed));
}

/// A state sent while an action runs, the state that an action's answer carries, and the failure of an action
/// whose child has gone all reach `onState`: an owner that releases the runtime there is told nothing more.
TEST(ExternalAdapterOwnerTest, MayReleaseTheRuntimeFromItsStateCallback) {
    for (const std::string python : {"send(method='adapter.state', params=state('Bye'))\n"
                                     "send(method='adapter.state', params=state('Later')); time.sleep(600)",
                                     "result['resultingState'] = state('Bye')", "os._exit(3)"}) {
        SCOPED_TRACE(python);
        ChildProcesses children;
        test::ScratchFolder scratch;
        test::ManualLoop loop;
        test::FakeDesktop desktop{loop};
        const test::Puppet puppet;
        InstalledAdapter installed = inspectBundle(puppet.write(scratch.path()));
        installed.isApproved = true;
        auto adapter = std::make_unique<ExternalAdapter>(
            loop, installed, AdapterProcess::Folders{scratch.path(), "/temporary"},
            std::make_shared<TechniqueBroker>(loop, desktop, children, puppet.techniques, scratch / "hooks"));
        adapter->onState = [&](const ClientStateSnapshot& state) {
            if (state.detail == "Bye" || state.servicePhase == Phase::failed)
                adapter.reset();
        };
        adapter->onActionResult = [](const ClientActionResult&) {
            ADD_FAILURE() << "a result after release";
        };
        adapter->start();
        ASSERT_TRUE(loop.waitUntil([&] { return adapter->state().servicePhase == Phase::ready; }));

        adapter->execute(puppet.action(python), UUID::random());
        ASSERT_TRUE(loop.waitUntil([&] { return adapter == nullptr; }));
        loop.drain();
    }
}

TEST(ExternalAdapterDeathTest, AnAdapterThatIgnoresTheEndOfItsInputDoesNotOutliveAKilledHost) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const test::ScratchFolder scratch;
    const Path announced = scratch / "pid";
    EXPECT_EXIT(
        {
            ChildProcesses children;
            test::ManualLoop loop;
            test::FakeDesktop desktop{loop};
            const test::Puppet puppet;
            InstalledAdapter installed = inspectBundle(puppet.write(scratch.path()));
            installed.isApproved = true;
            ExternalAdapter adapter(loop, installed, {scratch.path(), "/temporary"},
                                    std::make_shared<TechniqueBroker>(loop, desktop, children,
                                                                      puppet.techniques, scratch / "hooks"));
            adapter.start();
            std::ignore = loop.waitUntil([&] { return adapter.state().servicePhase == Phase::ready; });
            adapter.execute(puppet.action(fmt::format("open('{0}.new', 'w').write(f'{{os.getpid()}}\\n')\n"
                                                      "os.rename('{0}.new', '{0}'); time.sleep(600)",
                                                      announced.native())),
                            UUID::random());
            std::ignore = loop.waitUntil([&] { return std::filesystem::exists(announced); });
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");

    const Path process = Path("/proc") / text::trimmed(readFile(announced)) / "exe";
    test::ManualLoop loop;
    std::error_code ignored;
    EXPECT_TRUE(loop.waitUntil([&] { return !std::filesystem::exists(process, ignored); }));
}

} // namespace
} // namespace velk
