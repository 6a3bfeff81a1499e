#pragma once

#include "automation/automation_error.hpp"
#include "platform/child_process.hpp"

namespace velk {

struct CommandRequest {
    Path executable;
    std::vector<std::string> arguments;
    /// All of it: nothing is inherited.
    Environment environment;
    /// Without it, the child shares the host's standard input.
    std::optional<std::string> input;
    /// In seconds, at most 30.
    double timeout = 0;
    /// For both streams together, at most 1 MiB.
    std::int64_t maximumOutputBytes = 0;
    friend bool operator==(const CommandRequest&, const CommandRequest&) = default;
};

struct CommandResult {
    std::int32_t terminationStatus = 0;
    std::string standardOutput;
    std::string standardError;
    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

/// Runs a program to its end, without a shell.
struct CommandRunner {
    /// Any termination status is a result. Throws `AutomationError`, after ending the child.
    static Task<CommandResult> run(ChildProcesses& children, CommandRequest request);
};

} // namespace velk
