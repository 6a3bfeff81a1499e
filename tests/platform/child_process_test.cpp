#include "platform/child_process.hpp"
#include "platform/process_group_record.hpp"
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
std::string printed(const std::string& command, std::optional<Path> folder = std::nullopt,
                    ChildProcesses::Options options = {}) {
    ChildProcesses children(options);
    test::RealLoop loop;
    ChildProcess child(children, {.executable = "/bin/sh",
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
    EXPECT_EQ(printed("ulimit -Sn", std::nullopt, {.descriptorLimit = 64}), "64\n");
    EXPECT_EQ(printed("ulimit -Sn"), fmt::format("{}\n", limit.rlim_cur));
}

TEST(ChildProcess, StartsWithDefaultSignalsAndNoneBlocked) {
    // The host's own: a handler, an ignored signal and a blocked one, on the thread that starts the child.
    struct sigaction handled{};
    handled.sa_handler = [](int) {};
    struct sigaction previousUsr1{};
    ASSERT_EQ(::sigaction(SIGUSR1, &handled, &previousUsr1), 0);
    ASSERT_EQ(::signal(SIGHUP, SIG_IGN) != SIG_ERR, true);
    sigset_t blocked;
    sigset_t previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    const ScopeExit restore([&] {
        ::sigaction(SIGUSR1, &previousUsr1, nullptr);
        ::signal(SIGHUP, SIG_DFL);
        ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    });

    // What stays blocked or ignored through `exec`, as the kernel shows it.
    EXPECT_EQ(printed("grep -E '^Sig(Blk|Ign)' /proc/self/status | tr -s '\\t' ' '"),
              "SigBlk: 0000000000000000\nSigIgn: 0000000000000000\n");
}

TEST(ChildProcess, AProgramThatCannotStartIsAFileError) {
    ChildProcesses children;
    EXPECT_THROW(ChildProcess(children, {.executable = "/nonexistent/program"}), FileError);
    const test::ScratchFolder folder;
    EXPECT_THROW(ChildProcess(children, {.executable = "/bin/sh", .currentDirectory = folder / "missing"}),
                 FileError);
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
                ChildProcesses children;
                const ChildProcess child(children, {.executable = "/bin/sh",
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

/// Runs a program, in a group of its own, whose background descendant writes its number to `announced`.
ChildProcess::Launch leavingADescendant(const Path& announced) {
    return {.executable = "/bin/sh",
            .arguments = {"-c", "sleep 600 & echo $! > \"$1.new\"; mv \"$1.new\" \"$1\"; exec sleep 600",
                          "sh", announced},
            .input = ChildProcess::Stream::discarded,
            .output = ChildProcess::Stream::discarded,
            .errors = ChildProcess::Stream::discarded,
            .endsWithHost = true};
}

pid_t announcedProcess(const Path& announced) {
    test::ManualLoop loop;
    EXPECT_TRUE(loop.waitUntil([&] { return std::filesystem::exists(announced); }));
    return std::stoi(readFile(announced));
}

bool ends(pid_t identifier) {
    test::ManualLoop loop;
    return loop.waitUntil([&] { return hasEnded(identifier); });
}

TEST(ChildProcessDeathTest, TheNextStartEndsWhatAKilledHostLeftOfItsGroups) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const test::ScratchFolder folder;
    const Path record = folder / "state/groups";
    EXPECT_EXIT(
        {
            ChildProcesses children({.record = record});
            const ChildProcess child(children, leavingADescendant(folder / "pid"));
            while (!std::filesystem::exists(folder / "pid"))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");

    const pid_t descendant = announcedProcess(folder / "pid");
    const ScopeExit cleanUp([&] { ::kill(descendant, SIGKILL); });
    // The death signal reaches the program, but not what it started.
    EXPECT_FALSE(hasEnded(descendant));
    const ChildProcesses next({.record = record});
    EXPECT_TRUE(ends(descendant));
    EXPECT_EQ(readFile(record), "");
}

TEST(ChildProcess, ARecordEndsOnlyTheGroupItWasMadeFor) {
    const test::ScratchFolder folder;
    ChildProcesses children;
    ChildProcess child(children, leavingADescendant(folder / "pid"));
    const pid_t descendant = announcedProcess(folder / "pid");
    const auto record = ProcessGroupRecord::of(child.identifier());
    ASSERT_TRUE(record);
    EXPECT_EQ(ProcessGroupRecord::parse(record->line()), record);

    // Another machine's start, or another process that was given the leader's number.
    for (const ProcessGroupRecord& stranger :
         {ProcessGroupRecord{record->group, "another boot", record->start},
          ProcessGroupRecord{record->group, record->boot, record->start + "0"}})
        stranger.endWhatIsLeft();
    EXPECT_FALSE(hasEnded(descendant));
    for (const char* line : {"", "1 a b", "-4 a b", "12 a", "99999999999 a b"})
        EXPECT_EQ(ProcessGroupRecord::parse(line), std::nullopt) << line;

    record->endWhatIsLeft();
    EXPECT_TRUE(ends(descendant));
    EXPECT_TRUE(ends(child.identifier()));
}

} // namespace
} // namespace velk
