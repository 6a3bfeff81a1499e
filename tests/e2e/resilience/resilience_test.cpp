#include "support/e2e/crowd.hpp"
#include "support/locations.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace velk::test {
namespace {

struct Resilience : testing::Test {
    /// Ends one of the private desktop's services, and waits until `isGone` succeeds in the shell.
    void killService(const std::string& name, const std::string& isGone) {
        ::kill(-std::stoi(readFile(host.home().parent_path() / (name + ".pid"))), SIGKILL);
        awaitInShell(isGone);
    }
    void awaitInShell(const std::string& condition) {
        EXPECT_EQ(Program(loop, {"/bin/sh", "-c",
                                 "until { " + condition + "; } >/dev/null 2>&1; do sleep 0.05; done"})
                      .awaitExit(),
                  0);
    }
    static std::string isOnBus(const std::string& name) {
        return "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
               "org.freedesktop.DBus.GetNameOwner string:" +
               name;
    }

    RealLoop loop;
    RunningHost host{loop};
};

TEST_F(Resilience, ACrowdGetsOneAnswerForEachActionAndLeavesNothingOpen) {
    host.start();
    Crowd crowd(host);
    crowd.send(500);
    // Other descriptors come and go with the workers, and the desktop's services are connected on demand.
    // About ten controllers hang up in what follows.
    const std::size_t limit = host.usage().socketCount() + 4;
    crowd.send(2000);
    EXPECT_TRUE(loop.runUntil([&] { return host.usage().socketCount() <= limit; }));
}

TEST_F(Resilience, BeingKilledAtAnyMomentLeavesEveryFileWholeAndEveryPairingInForce) {
    const Path claudeSettings = host.home() / ".claude/settings.json";
    const Json usersOwn = std::string(1 << 20, 'x');
    std::mt19937 random(std::random_device{}());
    std::vector<ControllerIdentity> accepted;
    for (int round = 0; round < 8; ++round) {
        writeFileAtomically(claudeSettings, Json(Json::Object{{"own", usersOwn}}).dump());
        host.start();
        const Timer killer =
            loop.after(1ms * (random() % 250), [&] { ::kill(host.usage().process, SIGKILL); });
        try {
            for (int number = 0;; ++number) {
                const ControllerIdentity identity{.id = std::to_string(round) + "-" + std::to_string(number)};
                host.pair(identity);
                accepted.push_back(identity);
            }
        } catch (const Error&) {
            host.kill();
        }
        EXPECT_TRUE(Json::parse(readFile(claudeSettings))["own"] == usersOwn);
        EXPECT_NO_THROW(host.storedDefaults());
    }
    host.start();
    for (const ControllerIdentity& identity : accepted)
        EXPECT_NO_THROW(host.connect(identity)->awaitState(ClientID::mac)) << identity.id;
}

TEST_F(Resilience, TheSoundServerMayDieAndReturn) {
    const ClientAction mute{ClientID::mac, "mac.systemMute"};
    host.start();
    const auto phone = host.pair();
    EXPECT_TRUE(phone->perform(mute).success);

    killService("sound", "! pactl info");
    EXPECT_FALSE(phone->perform(mute).success);

    const Program sound(loop, {"env", "-u", "DISPLAY", "pulseaudio", "-n", "--daemonize=no",
                               "--exit-idle-time=-1", "--disable-shm", "--realtime=no", "-L",
                               "module-native-protocol-unix", "-L", "module-null-sink sink_name=speakers"});
    awaitInShell("pactl get-sink-mute speakers");
    // The host looks for a missing server only every few seconds.
    for (const Instant deadline = loop.now() + 60s; !phone->perform(mute).success; loop.runFor(250ms))
        ASSERT_LT(loop.now(), deadline);
    awaitInShell("pactl get-sink-mute speakers | grep yes");
}

TEST_F(Resilience, TheKeyringMayDieAndReturn) {
    const std::string secrets = isOnBus("org.freedesktop.secrets");
    // libsecret loses eight bytes with each session that it closes.
    writeFileAtomically(host.home() / "leaks", "leak:g_malloc0\n");
    host.environment["LSAN_OPTIONS"] = "suppressions=" + (host.home() / "leaks").native();
    host.start();
    host.pair();

    killService("keyring", "! " + secrets);
    EXPECT_THROW(host.pair({.id = "tablet"}), Error);
    host.connect()->awaitState(ClientID::mac);

    // The private desktop locks its keyring with the display's cookie.
    const Program keyring(loop, {"/bin/sh", "-c",
                                 "xauth list | awk '{ printf \"%s\", $3; exit }' | gnome-keyring-daemon "
                                 "--foreground --unlock --components=secrets"});
    awaitInShell(secrets);
    host.pair({.id = "tablet"})->awaitState(ClientID::mac);
}

} // namespace
} // namespace velk::test
