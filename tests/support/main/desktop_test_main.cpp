#include "support/locations.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>

extern char** environ;

namespace {

/// Waits for a program of the desktop's own; one that fails changes nothing here.
void run(std::vector<const char*> command) {
    command.push_back(nullptr);
    pid_t process = 0;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&process, command[0], &quiet, nullptr, const_cast<char**>(command.data()), environ) == 0)
        ::waitpid(process, nullptr, 0);
    posix_spawn_file_actions_destroy(&quiet);
}

/// The tests of one program share the desktop, so each starts with it as scripts/desktop made it: the same
/// environment, a home of its own, the US keyboard layout, and the sound server's speakers at full volume and
/// not muted.
class FreshDesktop final : public testing::EmptyTestEventListener {
public:
    explicit FreshDesktop(const velk::Path& desktop) : homes_(desktop / "homes") {
        std::filesystem::create_directories(homes_);
        for (char** variable = environ; *variable; ++variable) {
            const std::string_view entry(*variable);
            const auto equals = entry.find('=');
            environment_.emplace(entry.substr(0, equals), entry.substr(equals + 1));
        }
    }

    void OnTestStart(const testing::TestInfo&) override {
        const velk::Path home = homes_ / std::to_string(++count_);
        Environment wanted = environment_;
        const std::pair<const char*, const char*> folders[] = {
            {"XDG_CONFIG_HOME", ".config"},
            {"XDG_DATA_HOME", ".local/share"},
            {"XDG_CACHE_HOME", ".cache"},
            {"XDG_STATE_HOME", ".local/state"},
        };
        for (const auto& [variable, folder] : folders) {
            std::filesystem::create_directories(home / folder);
            wanted[variable] = home / folder;
        }
        wanted["HOME"] = home;
        restore(wanted);
        run({"setxkbmap", "us"});
        run({"pactl", "set-sink-volume", "speakers", "100%"});
        run({"pactl", "set-sink-mute", "speakers", "0"});
    }

    void OnTestEnd(const testing::TestInfo&) override {
        std::error_code ignored;
        std::filesystem::remove_all(homes_ / std::to_string(count_), ignored);
    }

private:
    using Environment = std::map<std::string, std::string, std::less<>>;

    /// Threads outlive a test (the buses' own, and those that wait for a test's programs to end) and may read
    /// the environment at any moment. Cleared, it would have no HOME for a while, so that a reader fell back
    /// on the user's own, and the array that a reader walks would be freed under it. So each variable that
    /// differs is changed where it stands, and only those that a test added are removed.
    static void restore(const Environment& wanted) {
        std::vector<std::string> added;
        for (char** variable = environ; *variable; ++variable) {
            const std::string_view entry(*variable);
            const std::string_view name = entry.substr(0, entry.find('='));
            if (!wanted.contains(name))
                added.emplace_back(name);
        }
        for (const std::string& name : added)
            ::unsetenv(name.c_str());
        for (const auto& [name, value] : wanted) {
            const char* current = std::getenv(name.c_str());
            if (current == nullptr || current != value)
                ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    velk::Path homes_;
    Environment environment_;
    int count_ = 0;
};

} // namespace

// However a test is started, it first moves into a private desktop.
int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc + 1);
    testing::InitGoogleMock(&argc, argv);

    const char* desktop = std::getenv("VELK_PRIVATE_DESKTOP");
    if (!GTEST_FLAG_GET(list_tests) && desktop == nullptr) {
        std::string script = velk::test::sourceFolder() / "scripts/desktop";
        arguments.insert(arguments.begin(), script.data());
        ::execv(script.c_str(), arguments.data());
        std::perror(script.c_str());
        return EXIT_FAILURE;
    }
    if (desktop)
        testing::UnitTest::GetInstance()->listeners().Append(new FreshDesktop(desktop));
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
