#include "platform/child_process.hpp"
#include "support/locations.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace velk {
namespace {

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
