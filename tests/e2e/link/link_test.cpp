#include "base/text.hpp"
#include "support/e2e/running_host.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "wire/unit_reader.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <csignal>

namespace velk::test {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

struct Link : testing::Test {
    std::string wrongCode() const { return host.code() == "000000" ? "000001" : "000000"; }

    RealLoop loop;
    RunningHost host{loop};
    const ControllerIdentity anna{.id = "anna"};
    const ControllerIdentity ben{.id = "ben"};
};

TEST_F(Link, OpenSSLConnectsWithAKeyThatItDerivedItself) {
    host.start();
    Program derivation(loop, {"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt",
                              "key:" + *host.code(), "-kdfopt", "salt:_velkzarn._tcp", "-kdfopt",
                              "info:velk-zarn/pairing/psk", "HKDF"});
    ASSERT_EQ(derivation.awaitExit(), 0);

    Program client(loop, {"openssl", "s_client", "-ign_eof", "-connect",
                          fmt::format("127.0.0.1:{}", host.controlPort()), "-psk_identity", "pair", "-psk",
                          text::replacing(text::trimmed(derivation.output()), ":", "")});
    client.write(lengthPrefixed(asBytes(
        R"({"protocolMajor":37,"protocolMinor":0,"messageID":"00000000-0000-0000-0000-000000000001","sentAt":0,)"
        R"("sequence":1,"payload":{"type":"ping","body":"00000000-0000-0000-0000-000000000002"}})")));
    EXPECT_TRUE(client.awaitOutput(R"({"body":"00000000-0000-0000-0000-000000000002","type":"pong"})"));
    EXPECT_THAT(client.output(), HasSubstr("TLSv1.2, Cipher is PSK-AES128-GCM-SHA256"));
}

TEST_F(Link, TheInitialStateBringsTheRefreshedMacStateBeforeDictation) {
    host.start();
    host.pair(anna);
    const auto phone = host.connect(anna);
    const auto isDictation = [](const ControllerWireEnvelope& envelope) {
        return std::holds_alternative<wire_payload::DictationState>(envelope.payload);
    };
    ASSERT_TRUE(loop.runUntil([&] { return std::ranges::any_of(phone->unread, isDictation); }));
    // What came before it, in order; the Mac's state once with every client's and once refreshed.
    std::vector<std::string> before;
    for (const ControllerWireEnvelope& envelope : phone->unread) {
        if (isDictation(envelope))
            break;
        const auto* state = std::get_if<wire_payload::ClientState>(&envelope.payload);
        before.push_back(state ? "clientState " + state->body.clientID.rawValue
                               : std::string(payloadType(envelope.payload)));
    }
    ASSERT_GE(before.size(), 4U);
    EXPECT_THAT(std::vector(before.begin(), before.begin() + 4),
                testing::ElementsAre("remoteConfiguration", "hostInteractionState", "clientCatalog",
                                     "clientConfiguration"));
    EXPECT_GE(std::ranges::count(before, "clientState mac"), 2) << text::join(before, ", ");
}

TEST_F(Link, PairingGivesTheInitialStateAndSurvivesARestart) {
    host.start();
    host.awaitLine("status: Available");
    const auto first = host.pair({.id = "anna", .features = {}});
    host.awaitLine("status: Connected");
    const auto types = first->takeTypes();
    ASSERT_GE(types.size(), 3U);
    EXPECT_THAT(std::vector(types.begin(), types.begin() + 3),
                testing::ElementsAre("hostInteractionState", "clientCatalog", "clientConfiguration"));
    const std::string hostID = first->hello(anna).deviceID;
    host.quit();

    const Json defaults = host.storedDefaults();
    const Bytes records = fromJson<Bytes>(defaults["helper.pairedControllers.v2"]);
    EXPECT_EQ(Json::parse(asText(records)).elements().at(0)["id"], "anna");
    EXPECT_EQ(defaults["helper.deviceID"], hostID);
    Program stored(loop,
                   {"secret-tool", "lookup", "service", "com.larkfen.velkzarn.pairing", "account", "anna"});
    EXPECT_TRUE(stored.awaitOutput(encodeBase64(anna.credential)));

    host.start();
    const auto second = host.open(anna.key());
    EXPECT_EQ(second->hello(anna).deviceID, hostID);
    EXPECT_EQ(second->await<wire_payload::HostInteractionState>().readiness, HostInteractionReadiness::ready);
    second->disconnect();
    host.awaitLine("status: Available");
}

TEST_F(Link, AKeyAuthorisesOnlyItsOwnController) {
    host.start();
    host.pair(anna);
    const auto realBen = host.pair(ben);

    for (const PreSharedKey& key : {anna.key(), pairingKey(host.generateCode())}) {
        const auto impostor = host.open(key);
        impostor->hello(ben);
        impostor->send(wire_payload::ClientCatalogRequest{});
        EXPECT_THAT(impostor->takeTypes(), IsEmpty()) << key.identity;
    }
    EXPECT_NO_THROW(realBen->sync());
}

TEST_F(Link, FiveWrongCodesClosePairingUntilANewCodeIsMade) {
    host.start();
    const std::string code = *host.code();
    for (int attempt = 1; attempt <= 4; ++attempt)
        EXPECT_FALSE(host.open(pairingKey(wrongCode()))->awaitReady());
    const auto guesser = host.open(pairingKey(code));
    EXPECT_EQ(guesser->pair(anna, wrongCode()).failure, ControllerActionFailure::unauthorized);

    host.awaitLine("pairing closed");
    EXPECT_EQ(guesser->pair(anna, code).failure, ControllerActionFailure::unauthorized);
    EXPECT_FALSE(host.open(pairingKey(code))->awaitReady());
    EXPECT_NO_THROW(host.pair(anna));
}

TEST_F(Link, ABadFrameClosesOnlyItsOwnConnection) {
    host.start();
    const auto bystander = host.pair(anna);
    host.pair(ben);

    for (const Bytes& frame : {Bytes{0x02, 0x80, 0x00, 0x01}, lengthPrefixed(asBytes("{\"payload\":")),
                               lengthPrefixed(asBytes(std::string(200'000, '[')))}) {
        const auto offender = host.connect(ben);
        offender->sendBytes(frame);
        EXPECT_TRUE(offender->awaitClose());
        EXPECT_NO_THROW(bystander->sync());
    }
    host.awaitLine("status: Connected");
}

TEST_F(Link, AMessageLargerThanTheSocketBuffersCrossesBothWays) {
    host.start();
    const auto phone = host.pair();
    const ClientID unknown{std::string(6'000'000, 'x')};
    EXPECT_TRUE(phone->awaitResult(phone->send(wire_payload::ClientRefresh{unknown})).clientID == unknown);
}

TEST_F(Link, WithoutAnyDesktopServiceTheHostRunsAndPairingFailsHonestly) {
    host.environment.erase("DISPLAY");
    host.environment["DBUS_SESSION_BUS_ADDRESS"] = host.environment["DBUS_SYSTEM_BUS_ADDRESS"] =
        "unix:path=/nonexistent";
    host.environment["PULSE_SERVER"] = "unix:/nonexistent";
    host.start();
    const auto phone = host.open(pairingKey(*host.code()));
    EXPECT_EQ(phone->pair(anna, *host.code()).failure, ControllerActionFailure::internalFailure);
    EXPECT_THAT(phone->takeTypes(), IsEmpty());
}

TEST_F(Link, ADisplayThatDoesNotAnswerLeavesTheHostHeadless) {
    Environment environment = host.environment;
    // Nobody serves a display of that number.
    environment["DISPLAY"] = ":9999";
    Program program(loop, {builtProgram("velk-zarn-host")}, environment);
    EXPECT_TRUE(program.awaitOutput("pairing code: ")) << program.output();
    program.signal(SIGTERM);
    EXPECT_EQ(program.awaitExit(), 0);
}

TEST_F(Link, OnlyOneCopyRuns) {
    const std::vector<std::string> launch{builtProgram("velk-zarn-host"), "--headless"};
    host.start();
    Program second(loop, launch);
    EXPECT_EQ(second.awaitExit(), 0);
    EXPECT_EQ(second.output(), "");

    host.kill();
    host.start();
    host.quit();

    // The lock is the product folder's own, and a link there is no folder of its own.
    const Path folder = host.productFolder();
    std::filesystem::rename(folder, host.home() / "elsewhere");
    std::filesystem::create_directory_symlink("elsewhere", folder);
    EXPECT_EQ(Program(loop, launch).awaitExit(), 1);
    std::filesystem::remove(folder);
}

TEST_F(Link, TheTestControllerPairsAndActsByHand) {
    host.start();
    const auto run = [&](std::vector<std::string> command) {
        command.insert(command.begin(), {builtProgram("velk-test-controller"), host.home() / "key",
                                         std::to_string(host.controlPort())});
        Program controller(loop, command);
        controller.awaitExit();
        return controller.output();
    };
    EXPECT_EQ(Json::parse(run({"pair", *host.code()}))["accepted"], true);
    host.quit();
    host.start();
    EXPECT_EQ(Json::parse(run({"action", "nobody", "nothing"}))["failure"], "unknownClient");
}

TEST_F(Link, AvahiShowsTheAdvertisement) {
    const Path script = host.home() / "browse";
    appendToFile(host.home() / "avahi.conf", "[server]\nuse-ipv6=no\n");
    // The daemon gets a network and a /run of its own, and the desktop's bus for the system's.
    writeScript(script, R"(
        ip link set lo up multicast on
        mount -t tmpfs none /run
        echo 'avahi:x:0:0::/:/bin/false' > /run/passwd && mount --bind /run/passwd /etc/passwd
        echo 'avahi:x:0:' > /run/group && mount --bind /run/group /etc/group
        PATH=$PATH:/usr/sbin exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f ~/avahi.conf)");
    host.setDefault("helper.deviceID", "HOST-1");
    host.start();

    // Later than the host, which has to notice it.
    const std::vector<std::string> avahi{"unshare", "--map-root-user", "--net", "--mount", script};
    std::optional<Program> daemon(std::in_place, loop, avahi);
    // A browser resolves a service once, perhaps from a record that is just being withdrawn, so ask again.
    const auto isAdvertised = [&](std::string_view pairing) {
        const std::string entries[] = {fmt::format(";{};", host.controlPort()), std::string(pairing),
                                       "\"id=HOST-1\"", "\"major=37\"", "\"version=0.1.0\""};
        for (const Instant deadline = loop.now() + 60s; loop.now() < deadline; loop.runFor(100ms)) {
            Program browser(loop,
                            {"avahi-browse", "--terminate", "--parsable", "--resolve", "_velkzarn._tcp"});
            browser.awaitExit();
            if (std::ranges::all_of(
                    entries, [&](const auto& entry) { return text::contains(browser.output(), entry); }))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(isAdvertised("\"pairing=1\""));
    host.pair();
    EXPECT_TRUE(isAdvertised("\"pairing=0\""));

    daemon->signal(SIGKILL);
    daemon->awaitExit();
    daemon.emplace(loop, avahi);
    EXPECT_TRUE(isAdvertised("\"pairing=0\""));
}

} // namespace
} // namespace velk::test
