#include "support/locations.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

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
        for (char** variable = environ; *variable; ++variable)
            environment_.emplace_back(*variable);
    }

    void OnTestStart(const testing::TestInfo&) override {
        ::clearenv();
        for (const std::string& variable : environment_) {
            const auto equals = variable.find('=');
            ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
        const velk::Path home = homes_ / std::to_string(++count_);
        const std::pair<const char*, const char*> folders[] = {
            {"XDG_CONFIG_HOME", ".config"},
            {"XDG_DATA_HOME", ".local/share"},
            {"XDG_CACHE_HOME", ".cache"},
            {"XDG_STATE_HOME", ".local/state"},
        };
        for (const auto& [variable, folder] : folders) {
            std::filesystem::create_directories(home / folder);
            ::setenv(variable, (home / folder).c_str(), 1);
        }
        ::setenv("HOME", home.c_str(), 1);
        run({"setxkbmap", "us"});
        run({"pactl", "set-sink-volume", "speakers", "100%"});
        run({"pactl", "set-sink-mute", "speakers", "0"});
    }

    void OnTestEnd(const testing::TestInfo&) override {
        std::error_code ignored;
        std::filesystem::remove_all(homes_ / std::to_string(count_), ignored);
    }

private:
    velk::Path homes_;
    std::vector<std::string> environment_;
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
