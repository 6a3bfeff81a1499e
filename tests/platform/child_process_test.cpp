#include "platform/child_process.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <fmt/core.h>
#include <sys/resource.h>
#include <unistd.h>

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

} // namespace
} // namespace velk
