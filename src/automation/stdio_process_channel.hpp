#pragma once

#include "automation/automation_error.hpp"
#include "platform/child_process.hpp"

namespace velk {

/// A child process as a stream of bytes, without framing. Handlers run on the main thread and may stop,
/// restart or destroy the channel. Destroying it ends the child without a report.
class StdioProcessChannel : Pinned {
public:
    struct Configuration {
        Path executable;
        std::vector<std::string> arguments;
        /// All of it: nothing is inherited.
        Environment environment;
        std::optional<Path> currentDirectory;
        /// How much of the beginning of standard error the termination report carries, at most 1 MiB.
        std::int64_t maximumStderrBytes = 0;
    };
    using OutputHandler = std::function<void(std::string_view chunk)>;
    /// Called once for each child, after the last of its output, and also after `stop`.
    using TerminationHandler = std::function<void(std::int32_t status, const std::string& standardError)>;

    StdioProcessChannel(EventLoop& loop, ChildProcesses& children, Configuration configuration);
    ~StdioProcessChannel();

    bool isRunning() const;
    std::string executablePath() const { return configuration_.executable; }

    /// Throws `AutomationError`.
    void start(OutputHandler onOutput, TerminationHandler onTermination);
    /// Never waits: what the pipe does not take at once follows in order. Throws `AutomationError`, or
    /// `FileError` when the child has closed its input.
    void write(std::string_view bytes);
    /// No more output is delivered, and the channel can be started again at once.
    void stop();
    /// While held, the child's output is left unread, so that a child that writes faster than its reader
    /// keeps up blocks on its pipe instead of the host holding what it wrote. What is left in the pipe when
    /// the child ends is still read.
    void holdOutput(bool isHeld);

private:
    class Child;

    void childEnded(Child& child);

    EventLoop& loop_;
    ChildProcesses& processes_;
    Configuration configuration_;
    /// Those that were stopped stay until they have ended.
    std::vector<std::shared_ptr<Child>> children_;
    Child* current_ = nullptr;
};

} // namespace velk
