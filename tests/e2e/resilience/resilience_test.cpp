#include "base/text.hpp"
#include "platform/paths.hpp"
#include "support/e2e/crowd.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/private_desktop.hpp"
#include "support/viewer/viewer.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace velk::test {
namespace {

namespace fs = std::filesystem;

/// Large, so that writing it takes long enough to be interrupted.
const Json usersOwn = std::string(1 << 20, 'x');

/// Seeded from VELK_SEED when it is set, so that the same moments and changes can be tried again.
std::mt19937 replayableRandom() {
    const auto given = environmentVariable("VELK_SEED");
    const auto seed = given ? static_cast<std::uint32_t>(std::stoul(*given)) : std::random_device{}();
    fmt::print("VELK_SEED={}\n", seed);
    std::fflush(stdout);
    return std::mt19937(seed);
}

fs::perms permissions(const Path& file) {
    return fs::status(file).permissions();
}

/// Each JSON file under `folder` parses, and so does each line of a JSON Lines file.
void expectEveryFileWhole(const Path& folder) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const Path& file = entry.path();
        if (!entry.is_regular_file() || !(file.extension() == ".json" || file.extension() == ".jsonl"))
            continue;
        const std::string contents = readFile(file);
        if (file.extension() == ".json")
            EXPECT_TRUE(Json::tryParse(contents)) << file;
        for (const std::string_view line : text::split(contents, '\n')) {
            if (file.extension() == ".jsonl" && !line.empty())
                EXPECT_TRUE(Json::tryParse(line)) << file << ": " << line;
        }
    }
}

/// Refers to the process itself, and not to whichever may get its number once it has been reaped.
FileDescriptor openProcess(ProcessID process) {
    FileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, process, 0)));
    if (!handle)
        throw FileError("open", fmt::format("process {}", process));
    return handle;
}

void killProcess(const FileDescriptor& process) {
    ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
}

/// Kills a process at its `count`th creation or write of a file in one of the folders. It waits on a thread
/// of its own, as the test's loop would be too slow to catch the process in the middle of a write.
class KillAtAWrite {
public:
    KillAtAWrite(const FileDescriptor& process, const std::vector<Path>& folders, unsigned count) {
        for (const Path& folder : folders) {
            if (::inotify_add_watch(inotify_.get(), folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO) < 0)
                throw FileError("watch", folder);
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw FileError("open", "a pipe");
        stopRead_ = FileDescriptor(ends[0]);
        stop_ = FileDescriptor(ends[1]);
        watcher_ = std::jthread([this, &process, count] { watch(process, count); });
    }
    ~KillAtAWrite() { stop_.close(); }

private:
    void watch(const FileDescriptor& process, unsigned count) const {
        alignas(inotify_event) std::array<char, 4096> buffer;
        std::array<pollfd, 2> waited{{{inotify_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}}};
        while (::poll(waited.data(), waited.size(), -1) >= 0 && waited[1].revents == 0) {
            const ssize_t size = ::read(inotify_.get(), buffer.data(), buffer.size());
            for (ssize_t offset = 0; offset < size; --count) {
                if (count == 1) {
                    killProcess(process);
                    return;
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) +
                                               reinterpret_cast<const inotify_event*>(&buffer[offset])->len);
            }
        }
    }

    FileDescriptor inotify_{::inotify_init1(IN_CLOEXEC)};
    FileDescriptor stopRead_;
    FileDescriptor stop_;
    std::jthread watcher_;
};

/// What an interrupted write would leave behind.
std::vector<Path> temporaries(const Path& folder) {
    std::vector<Path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().native().starts_with(".velk-zarn-"))
            found.push_back(entry.path());
    }
    return found;
}

struct Resilience : testing::Test {
    /// Ends one of the private desktop's services, and waits until `isGone` succeeds in the shell.
    void killService(const std::string& name, const std::string& isGone) {
        killDesktopService(name);
        awaitInShell(isGone);
    }
    /// The private desktop unlocks its keyring with the display's cookie.
    void startUnlockedKeyring() {
        Program cookie(loop, {"/bin/sh", "-c", "xauth list | awk '{ printf \"%s\", $3; exit }'"});
        ASSERT_EQ(cookie.awaitExit(), 0);
        restartDesktopService(
            "keyring", {"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            cookie.output());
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
    /// Starts the host and pairs a phone, for a test that takes the keyring away.
    void startForTheKeyring() {
        // libsecret loses eight bytes with each session that it closes.
        writeFileAtomically(host.home() / "leaks", "leak:g_malloc0\n");
        host.environment["LSAN_OPTIONS"] = "suppressions=" + (host.home() / "leaks").native();
        host.start();
        host.pair();
    }
    const std::string keyringIsOnBus = isOnBus("org.freedesktop.secrets");

    /// Kills the running host while `act` runs: at a random moment within `span`, or in every other round at
    /// one of its first writes into `watched`, which a moment chosen at random would seldom hit.
    void killWhile(const std::function<void()>& act, Duration span, std::mt19937& random,
                   const std::vector<Path>& watched) {
        const FileDescriptor process = openProcess(host.usage().process);
        const bool atAWrite = random() % 2 == 0;
        const auto moment = std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::microseconds>(span).count())(random));
        const Timer killer = loop.after(atAWrite ? span : moment, [&] { killProcess(process); });
        std::optional<KillAtAWrite> writes;
        if (atAWrite)
            writes.emplace(process, watched, 1 + random() % 8);
        try {
            if (act)
                act();
            std::ignore = loop.runUntil([&] { return !host.isRunning(); }, span + 60s);
        } catch (const Error&) {
            // The host went while the controller waited.
        }
        host.kill();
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

TEST_F(Resilience, ASecondCopyOnTheSameDataStepsAsideWhateverItsTemporaryFolders) {
    host.start();
    const TemporaryFolder elsewhere(host.home(), "elsewhere");
    fs::permissions(elsewhere.path(), fs::perms::owner_all);
    Environment environment = host.environment;
    environment["XDG_RUNTIME_DIR"] = elsewhere.path();
    environment["TMPDIR"] = elsewhere.path();
    Program second(loop, {builtProgram("velk-zarn-host"), "--headless", "--info", host.home() / "Info.json"},
                   environment);
    EXPECT_EQ(second.awaitExit(), 0);
    EXPECT_TRUE(host.isRunning());
    host.quit();
}

TEST_F(Resilience, BeingKilledAtAnyMomentLeavesEveryFileWholeAndEveryPairingInForce) {
    const Path claudeSettings = host.home() / ".claude/settings.json";
    std::mt19937 random = replayableRandom();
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

TEST_F(Resilience, SettingsChangedUntilAKillAreStoredWholeAndInForceAfterARestart) {
    constexpr char key[] = "hostClientConfiguration.v1";
    const Path defaultsFolder = host.home() / ".config/VELK Zarn";
    // The host stores its configuration once it first changes, and keeps it from then on.
    std::optional<ControllerClientConfiguration> initial;
    bool wasStored = false;
    const auto stored = [&] {
        const Json defaults = host.storedDefaults();
        EXPECT_TRUE(defaults["own"] == usersOwn);
        if (defaults[key].isNull() && !wasStored)
            return initial.value();
        wasStored = true;
        return decodeJson<ControllerClientConfiguration>(asText(fromJson<Bytes>(defaults[key])));
    };
    const ControllerIdentity identity{.id = "phone"};
    host.setDefault("own", usersOwn);
    host.start();
    host.pair(identity);
    std::mt19937 random = replayableRandom();
    std::vector<ClientID> clients = {ClientID::mac, ClientID::codex, ClientID::claude, ClientID::cursor};
    // Every configuration that the host has had, by revision.
    std::map<std::uint64_t, std::string> known;
    ControllerClientConfiguration latest;

    for (int round = 0; round < 12; ++round) {
        const auto phone = host.connect(identity);
        latest = phone->await<wire_payload::ClientConfiguration>();
        initial = initial.value_or(latest);
        known.try_emplace(latest.revision, encodeJson(latest));
        if (round > 0)
            EXPECT_EQ(encodeJson(latest), encodeJson(stored())) << "round " << round;

        killWhile(
            [&] {
                for (;;) {
                    std::ranges::shuffle(clients, random);
                    latest.orderedClients = clients;
                    const auto enabled = 1 + static_cast<std::ptrdiff_t>(random() % clients.size());
                    latest.enabledClients.assign(clients.begin(), clients.begin() + enabled);
                    latest.revision += 1 + random() % 3;
                    known[latest.revision] = encodeJson(latest);
                    phone->send(wire_payload::ClientConfiguration{latest});
                    phone->await<wire_payload::ClientConfiguration>(
                        [&](const auto& echoed) { return echoed.revision == latest.revision; });
                }
            },
            400ms, random, {defaultsFolder});
        expectEveryFileWhole(host.home());
        EXPECT_EQ(permissions(defaultsFolder / "defaults.json"),
                  fs::perms::owner_read | fs::perms::owner_write);
        const ControllerClientConfiguration found = stored();
        EXPECT_EQ(encodeJson(found), known[found.revision]) << "round " << round;
        host.start();
    }

    // Once the host has had time to end, the last change is kept.
    const auto phone = host.connect(identity);
    latest.revision = phone->await<wire_payload::ClientConfiguration>().revision + 1;
    phone->send(wire_payload::ClientConfiguration{latest});
    phone->await<wire_payload::ClientConfiguration>(
        [&](const auto& echoed) { return echoed.revision == latest.revision; });
    host.quit();
    EXPECT_EQ(encodeJson(stored()), encodeJson(latest));
}

TEST_F(Resilience, KilledWhileItInstallsItsHooksTheHostLeavesTheUsersFilesWholeAndTheirOwn) {
    const Path claudeSettings = host.home() / ".claude/settings.json";
    // Settings kept with the user's other dotfiles, and linked.
    const Path dotfile = host.home() / "dotfiles/claude.json";
    const Path keymap = host.home() / ".codex/keybindings.json";
    const Json ownHook =
        Json::Object{{"hooks", Json::Array{Json::Object{{"type", "command"}, {"command", "mine"}}}}};
    const Json ownBinding = Json::Object{{"command", "mine"}, {"key", "Ctrl+M"}};
    const auto reset = [&] {
        fs::remove_all(RunningHost::productFolder());
        writeFileAtomically(
            dotfile,
            Json(Json::Object{{"own", usersOwn}, {"hooks", Json::Object{{"Stop", Json::Array{ownHook}}}}})
                .dump(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        writeFileAtomically(keymap, Json(Json::Array{ownBinding}).dump(),
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    };
    const auto expectUsersFilesWhole = [&](int round) {
        SCOPED_TRACE(fmt::format("round {}", round));
        EXPECT_TRUE(fs::is_symlink(claudeSettings));
        const Json settings = Json::parse(readFile(claudeSettings));
        EXPECT_TRUE(settings["own"] == usersOwn);
        EXPECT_EQ(settings["hooks"]["Stop"].elements().at(0), ownHook);
        EXPECT_EQ(permissions(dotfile),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(Json::parse(readFile(keymap)).elements().at(0), ownBinding);
        EXPECT_EQ(permissions(keymap),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        expectEveryFileWhole(host.home());
    };
    fs::create_directories(claudeSettings.parent_path());
    fs::create_symlink(dotfile, claudeSettings);

    // How long a start takes here is the span to kill it in.
    reset();
    const Instant began = loop.now();
    host.start();
    const Duration span = loop.now() - began;
    host.quit();
    const std::string script = readFile(RunningHost::productFolder() / "ClaudeStatusHook.sh");
    const Json installed = Json::parse(readFile(claudeSettings));
    const Json bindings = Json::parse(readFile(keymap));

    std::mt19937 random = replayableRandom();
    for (int round = 0; round < 40; ++round) {
        reset();
        host.launch();
        killWhile(nullptr, span, random, {dotfile.parent_path(), keymap.parent_path()});
        expectUsersFilesWhole(round);
        if (const auto written = readFileIfPresent(RunningHost::productFolder() / "ClaudeStatusHook.sh")) {
            EXPECT_EQ(*written, script);
            EXPECT_EQ(permissions(RunningHost::productFolder() / "ClaudeStatusHook.sh"),
                      fs::perms::owner_all);
        }
    }

    // Whatever a killed start had done, the next one completes it, once.
    host.start();
    host.pair()->awaitState(ClientID::mac);
    host.quit();
    expectUsersFilesWhole(-1);
    EXPECT_TRUE(Json::parse(readFile(claudeSettings)) == installed);
    EXPECT_EQ(Json::parse(readFile(keymap)), bindings);
    EXPECT_EQ(temporaries(host.home()), std::vector<Path>{});
}

TEST_F(Resilience, TheSoundServerMayDieAndReturn) {
    const ClientAction mute{ClientID::mac, "mac.systemMute"};
    host.start();
    const auto phone = host.pair();
    EXPECT_TRUE(phone->perform(mute).success);

    killService("sound", "! pactl info");
    EXPECT_FALSE(phone->perform(mute).success);

    restartDesktopService("sound",
                          {"/usr/bin/env", "-u", "DISPLAY", "pulseaudio", "-n", "--daemonize=no",
                           "--exit-idle-time=-1", "--disable-shm", "--realtime=no", "-L",
                           "module-native-protocol-unix", "-L", "module-null-sink sink_name=speakers"});
    awaitInShell("pactl get-sink-mute speakers");
    // The host looks for a missing server only every few seconds.
    for (const Instant deadline = loop.now() + 60s; !phone->perform(mute).success; loop.runFor(250ms))
        ASSERT_LT(loop.now(), deadline);
    awaitInShell("pactl get-sink-mute speakers | grep yes");
}

TEST_F(Resilience, TheKeyringMayDieAndReturn) {
    startForTheKeyring();

    killService("keyring", "! " + keyringIsOnBus);
    EXPECT_THROW(host.pair({.id = "tablet"}), Error);
    host.connect()->awaitState(ClientID::mac);

    startUnlockedKeyring();
    awaitInShell(keyringIsOnBus);
    host.pair({.id = "tablet"})->awaitState(ClientID::mac);
}

TEST_F(Resilience, AKeyringLockedAtStartBringsBackControllersAndDesktopViewOnceUnlocked) {
    startForTheKeyring();
    host.quit();
    ASSERT_EQ(Program(loop, {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                             "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                             "array:objpath:/org/freedesktop/secrets/collection/login"})
                  .awaitExit(),
              0);

    const Instant started = loop.now();
    host.start();
    EXPECT_EQ(host.mediaPort(), 0);
    // As the user answers the keyring's prompt.
    killService("keyring", "! " + keyringIsOnBus);
    startUnlockedKeyring();
    awaitInShell(keyringIsOnBus);

    // The host tries again after pauses that double from 5 s, so the next try comes no later after the unlock
    // than the unlock came after the start, and 5 s.
    const Duration nextTry = loop.now() - started + 5s;
    ASSERT_TRUE(loop.runUntil([&] { return host.mediaPort() != 0; }, nextTry + 30s));
    const auto phone = host.connect();
    phone->awaitState(ClientID::mac);
    const auto grant = Viewer::requestGrant(*phone, DesktopPreviewCodec::jpeg);
    Viewer viewer(loop, connectTLS(loop, host.mediaPort(), ControllerIdentity{}.key()), grant);
    EXPECT_TRUE(loop.runUntil([&] { return viewer.frameCount() > 0; }));
}

} // namespace
} // namespace velk::test
