#include "platform/child_process.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace velk {
namespace {

/// Runs a shell command and gives what it printed.
std::string printed(const std::string& command, std::optional<Path> folder = std::nullopt) {
    test::RealLoop loop;
    ChildProcess child({.executable = "/bin/sh",
                        .arguments = {"-c", command},
                        .environment = {{"PATH", "/usr/bin:/bin"}},
                        .currentDirectory = std::move(folder),
                        .input = ChildProcess::Stream::discarded,
                        .errors = ChildProcess::Stream::discarded});
    EXPECT_EQ(loop.run(child.waitForExit()), 0);
    std::string output;
    char buffer[4096];
    for (ssize_t count = 0; (count = ::read(child.output.get(), buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(count));
    return output;
}

TEST(ChildProcess, StartsWithItsOwnGroupStreamsAndFolderAndNothingElseOfOurs) {
    const test::ScratchFolder folder;
    // Not closed at exec, so only the child's own start keeps it out.
    const FileDescriptor stray(::dup(STDOUT_FILENO));
    ASSERT_TRUE(stray);
    EXPECT_EQ(printed("ls /proc/self/fd | tr '\\n' ' '; pwd; read -r _ _ _ _ group _ < /proc/$$/stat;"
                      " [ \"$group\" = $$ ] && echo own group",
                      folder.path()),
              "0 1 2 3 " + folder.path().native() + "\nown group\n")
        << "ls has its listing open as 3";
}

TEST(ChildProcess, GetsTheLimitOfOpenFilesThatTheHostStartedWith) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GT(limit.rlim_cur, 64U);
    setChildDescriptorLimit(64);
    EXPECT_EQ(printed("ulimit -Sn"), "64\n");
    setChildDescriptorLimit(RLIM_INFINITY);
    EXPECT_EQ(printed("ulimit -Sn"), fmt::format("{}\n", limit.rlim_cur));
}

TEST(ChildProcess, AProgramThatCannotStartIsAFileError) {
    EXPECT_THROW(ChildProcess({.executable = "/nonexistent/program"}), FileError);
    const test::ScratchFolder folder;
    EXPECT_THROW(ChildProcess({.executable = "/bin/sh", .currentDirectory = folder / "missing"}), FileError);
}

/// Absent or a zombie: whoever adopted it has not reaped it yet.
bool hasEnded(pid_t identifier) {
    std::ifstream stat("/proc/" + std::to_string(identifier) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto state = line.rfind(')');
    return state != std::string::npos && line.substr(state + 2, 1) == "Z";
}

TEST(ChildProcessDeathTest, AProgramThatIgnoresTerminationDoesNotOutliveTheHost) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const test::ScratchFolder folder;
    const Path written = folder / "pid";
    EXPECT_EXIT(
        {
            {
                const ChildProcess child({.executable = "/bin/sh",
                                          .arguments = {"-c",
                                                        "trap '' TERM; echo $$ > \"$1.new\"; "
                                                        "mv \"$1.new\" \"$1\"; exec /bin/sleep 600",
                                                        "sh", written},
                                          .output = ChildProcess::Stream::discarded,
                                          .errors = ChildProcess::Stream::discarded});
                while (!std::filesystem::exists(written))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");

    const pid_t identifier = std::stoi(readFile(written));
    const bool ended = hasEnded(identifier);
    if (!ended)
        ::kill(identifier, SIGKILL);
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace velk
