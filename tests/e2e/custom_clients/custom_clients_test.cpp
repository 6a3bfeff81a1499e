#include "adapter_runtime/bundle_store.hpp"
#include "base/regex.hpp"
#include "support/adapters/puppet.hpp"
#include "support/e2e/running_host.hpp"
#include "support/expectations.hpp"
#include "support/stand_in/stand_in_application.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk::test {
namespace {

struct CustomClients : testing::Test {
    /// What the settings window does, for the host's next start.
    void installAndEnable(const Path& bundle) {
        const InstalledAdapter installed = loop.run(store.install(bundle));
        loop.run(store.approve(installed.id(), installed.digest));
        enabled.push_back(installed.id());
        host.setDefault("externalAdapters.enabledClientIDs", toJson(enabled));
    }

    void start() {
        host.start();
        phone = host.pair();
        for (const ClientID& client : enabled)
            awaitPhase(client, ClientServicePhase::ready);
    }

    ClientStateSnapshot awaitPhase(const ClientID& client, ClientServicePhase phase) {
        return phone->awaitState(client, [=](const auto& state) { return state.servicePhase == phase; });
    }

    Json ask(const Puppet& puppet, std::string python) {
        return reported(phone->perform(puppet.action(std::move(python))));
    }

    ScratchFolder scratch;
    RealLoop loop;
    RunningHost host{loop};
    AdapterBundleStore store{loop, RunningHost::productFolder() / "Adapters"};
    std::vector<ClientID> enabled;
    std::unique_ptr<TestController> phone;
};

TEST_F(CustomClients, TheSampleIsCataloguedAndRunsActionsBesideOneThatAwaitsApproval) {
    const ClientID notes{"org.example.notes"};
    const Puppet unapproved;
    installAndEnable(sampleBundle());
    loop.run(store.install(unapproved.write(scratch.path())));
    start();

    phone->await<wire_payload::ClientCatalog>([&](const std::vector<ClientManifest>& catalog) {
        return findBy(catalog, &ClientManifest::id, notes) &&
               findBy(catalog, &ClientManifest::id, unapproved.id);
    });
    EXPECT_EQ(phone->perform(unapproved.action("")).failure, ClientActionFailure::unknownClient);

    const auto added = phone->perform({.clientID = notes, .behaviorID = "notes.add", .value = "Buy milk"});
    EXPECT_EQ(added.resultingState.value().detail, "Notes: 1");
    EXPECT_TRUE(phone->perform({.clientID = notes, .behaviorID = "notes.copy"}).success);
    Program paste(loop, {"xclip", "-selection", "clipboard", "-out"});
    EXPECT_TRUE(paste.awaitOutput("Buy milk\n"));
}

TEST_F(CustomClients, AnAdapterUsesEachTechniqueThatItDeclaredAndNoOther) {
    constexpr auto all = allCases<ClientTechnique>();
    const Puppet trusted{{"org.example.trusted"}, {all.begin(), all.end()}};
    const Puppet modest{{"org.example.modest"}};
    installAndEnable(trusted.write(scratch.path()));
    installAndEnable(modest.write(scratch.path()));
    writeScript(scratch / "bin/xdg-open", fmt::format("echo \"$1\" > '{}/opened'", scratch.path().native()));
    host.environment["PATH"].insert(0, (scratch / "bin:").native());
    StandInApplication application(loop,
                                   R"({"identifier":"com.example.chat","title":"Chat","frame":[0,0,400,300],
                                             "children":[{"role":"button","title":"Send"}]})"_json);
    const ProcessID process = application.start();
    start();
    ask(trusted, fmt::format("pid = {}; os.chdir(DATA)", process));

    const std::pair<std::string, Json> cases[] = {
        {"detail = technique('input', processIdentifier=pid, strokes=["
         "    dict(keyCode=45, command=True, control=False, option=False, shift=False)])",
         true},
        {"nodes = technique('accessibility', operation='snapshot', processIdentifier=pid)['nodes']\n"
         "button = next(node for node in nodes if node['attributes'].get('AXTitle') == 'Send')\n"
         "detail = technique('accessibility', operation='action', handle=button['id'], name='AXPress')",
         true},
        {"technique('os', operation='audio.mute', flag=True)\n"
         "detail = technique('os', operation='audio.state')['muted']",
         true},
        {"detail = technique('url', url='chat://new', allowedSchemes=['chat'])", true},
        {"detail = technique('cli', executable='/bin/cp', arguments=['/dev/stdin', str(DATA / 'copy.json')],"
         "                   environment={}, inputBase64='WzFd')['terminationStatus']",
         0},
        {"detail = technique('storage', operation='json.read', path=str(DATA / 'copy.json'))", "[1]"_json},
        {"import socket, threading\n"
         "path = os.environ['TMPDIR'] + '/echo'\n"
         "server = socket.socket(socket.AF_UNIX); server.bind(path); server.listen()\n"
         "threading.Thread(target=lambda: (peer := server.accept()[0]).send(peer.recv(9).upper())).start()\n"
         "detail = technique('endpoint', operation='unix.request', path=path, payloadBase64='aGk=')",
         "SEk="},
        {"import subprocess\n"
         "inbox = technique('hooks', operation='create')\n"
         "subprocess.run(inbox['commandPath'], input=b'hi')\n"
         "while not (detail := technique('hooks', operation='drain', inboxID=inbox['inboxID'])): "
         "time.sleep(0.01)",
         R"(["aGk="])"_json},
    };
    for (const auto& [python, expected] : cases)
        EXPECT_EQ(ask(trusted, python), expected) << python;
    EXPECT_TRUE(application.waitForEvent("key Ctrl+N"));
    EXPECT_TRUE(application.waitForEvent("press Send"));
    EXPECT_TRUE(loop.runUntil([&] { return readFileIfPresent(scratch / "opened") == "chat://new\n"; }));

    EXPECT_EQ(ask(modest, "detail = technique('os', operation='audio.state')"),
              "The adapter did not declare this automation technique");
    const auto child = fromJson<ProcessID>(ask(modest, "detail = os.getpid()"));
    host.quit();
    // Whoever inherits it may be slow to reap it.
    EXPECT_TRUE(
        loop.runUntil([&] { return !std::filesystem::exists(fmt::format("/proc/{}/cwd/.", child)); }));
}

TEST_F(CustomClients, HostileAdaptersGetOneResultEachAndHarmNobodyElse) {
    using enum ClientActionFailure;
    struct Hostile {
        std::string name;
        std::string python;
        ClientActionFailure failure;
    };
    const Hostile hostiles[] = {
        {"garbage", "os.write(1, b'\\xff{\\n'); time.sleep(600)", verificationFailed},
        {"oversized", "while True: write('x' * 65536)", verificationFailed},
        {"silence", "while True: receive()", timeout},
        {"flood", "while True: write('{\"method\":\"adapter.log\"}\\n' * 4096)", timeout},
        {"states", "while True: send(method='adapter.state', params=state(str(time.time())))", timeout},
        {"errors", "while True: sys.stderr.write('x' * 65536)", timeout},
        {"deaf", "while True: send(id='x' * 100000, method='technique.os')", timeout},
        {"exit", "os._exit(1)", unavailable},
    };
    const Puppet bystander;
    installAndEnable(bystander.write(scratch.path()));
    for (const Hostile& hostile : hostiles)
        installAndEnable(Puppet{{"hostile." + hostile.name}}.write(scratch.path()));
    // The sanitizer would otherwise hold on to what is freed.
    host.environment["ASAN_OPTIONS"] += ":quarantine_size_mb=1";
    start();

    const auto peakMegabytes = [&] {
        const Json status = ask(bystander, "detail = open(f'/proc/{os.getppid()}/status').read()");
        return std::stol(Regex(R"(VmHWM:\s*(\d+))").search(*status.string()).value().back()) >> 10;
    };
    const auto peakBefore = peakMegabytes();

    std::map<UUID, std::vector<ClientActionResult>> results;
    std::vector<UUID> requests;
    for (const Hostile& hostile : hostiles)
        requests.push_back(phone->send(
            wire_payload::ClientAction{Puppet{{"hostile." + hostile.name}}.action(hostile.python)}));
    const auto pingAndCollect = [&] {
        phone->sync();
        for (const ControllerWireEnvelope& envelope : std::exchange(phone->unread, {})) {
            if (const auto* result = std::get_if<wire_payload::ClientActionResult>(&envelope.payload))
                results[result->body.requestID].push_back(result->body);
        }
    };
    while (results.size() < requests.size())
        pingAndCollect();

    // A flood that was queued would come to gigabytes.
    EXPECT_LT(peakMegabytes() - peakBefore, 100);
    pingAndCollect();
    for (std::size_t index = 0; index < requests.size(); ++index) {
        EXPECT_THAT(results[requests[index]], testing::ElementsAre(testing::Field(
                                                  &ClientActionResult::failure, hostiles[index].failure)))
            << hostiles[index].name;
    }
}

} // namespace
} // namespace velk::test
