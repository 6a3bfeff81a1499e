#pragma once

#include "base/bytes.hpp"
#include "platform/child_process.hpp"
#include "support/loops.hpp"

namespace velk::test {

/// A running program whose standard output is collected while the loop runs. Its errors go to the test's.
class Program : Pinned {
public:
    /// The first word is looked for in `PATH`.
    Program(TestLoop& loop, const std::vector<std::string>& command,
            Environment environment = currentEnvironment());

    ProcessID identifier() const { return child_.identifier(); }
    const std::string& output() const { return output_; }
    [[nodiscard]] bool awaitOutput(std::string_view part);
    void write(ByteView input) const;
    void signal(int number) const;
    bool isRunning() const { return !child_.terminationStatus(); }
    /// The exit code, or the signal's number. Throws `Error` when it goes on running.
    std::int32_t awaitExit();

private:
    void read();

    TestLoop& loop_;
    ChildProcesses children_;
    ChildProcess child_;
    std::string output_;
    Subscription readable_;
};

} // namespace velk::test
