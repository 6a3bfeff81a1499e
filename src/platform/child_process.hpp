#pragma once

#include "base/files.hpp"
#include "base/task.hpp"
#include "platform/process_id.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace velk {

using Environment = std::map<std::string, std::string>;

/// The host's own.
Environment currentEnvironment();
bool isExecutableFile(const Path& path);
/// Searches `PATH`, unless the name has a slash in it.
std::optional<Path> findExecutable(std::string_view name);

class ChildProcess;

/// What the programs that the host starts have in common while it runs. One is made at start, outlives every
/// program started through it, and is passed to whoever starts them.
class ChildProcesses : Pinned {
public:
    struct Options {
        /// The soft limit of open files that programs get, when the host has raised its own above it: some
        /// walk every descriptor up to their limit.
        std::optional<std::uint64_t> descriptorLimit;
        /// Where the groups of the programs that end with the host are listed while they run. A host that was
        /// killed leaves it behind, and the next one ends what is left of them. One host at a time.
        std::optional<Path> record;
    };

    explicit ChildProcesses(Options options = {});
    /// Kills, once its grace has passed, each program still being terminated: one that ignores SIGTERM must
    /// not outlive a quit.
    ~ChildProcesses();

private:
    friend class ChildProcess;
    class Process;

    struct PendingKill {
        std::shared_ptr<Process> process;
        std::chrono::steady_clock::time_point deadline;
    };

    void killAt(std::shared_ptr<Process> process, std::chrono::steady_clock::time_point deadline);
    void killWhenDue(const std::stop_token& stop);
    void remember(ProcessID group);
    /// Once its group has been killed.
    void forget(ProcessID group);
    void writeRecord();

    const Options options_;
    std::mutex recordMutex_;
    std::map<ProcessID, std::string> recorded_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<PendingKill> pending_;
    bool isChanged_ = false;
    std::jthread killer_;
};

/// A program that runs in a process group of its own, with default signals and no inherited descriptors.
/// Destroying it terminates the program and what it left in its group, unless it was detached. It is always
/// reaped.
class ChildProcess : Pinned {
public:
    enum class Stream { inherited, pipe, discarded };

    struct Launch {
        Path executable;
        std::vector<std::string> arguments;
        /// All of it: nothing is inherited.
        Environment environment;
        std::optional<Path> currentDirectory;
        Stream input = Stream::pipe;
        Stream output = Stream::pipe;
        Stream errors = Stream::pipe;
        /// Killed when the host ends, however it ends, as for a tool that is only of use to it. Start it on a
        /// thread that lives as long as the host: the kernel ties this to the starting thread.
        bool endsWithHost = false;
    };

    /// How long the program has between SIGTERM and SIGKILL.
    static constexpr Duration terminationGrace = 1s;

    /// Throws `FileError`, also for text with U+0000 in it.
    ChildProcess(ChildProcesses& children, const Launch& launch);
    ~ChildProcess();

    ProcessID identifier() const;
    /// The exit code, or the number of the signal that ended it; absent while it runs.
    std::optional<std::int32_t> terminationStatus() const;
    /// Becomes readable when the program has ended.
    int exitDescriptor() const { return exit_.get(); }
    /// Throws `CancellationError`.
    Task<std::int32_t> waitForExit() const;

    /// Ends the whole group, by force once the grace has passed, or at once when the program itself has
    /// ended. It does not wait.
    void terminate();
    /// Lets the program outlive this object.
    void detach() { isReleased_ = true; }

    /// Our ends of the pipes. They never block.
    FileDescriptor input;
    FileDescriptor output;
    FileDescriptor errors;

private:
    using Process = ChildProcesses::Process;

    ChildProcesses& children_;
    std::shared_ptr<Process> process_;
    FileDescriptor exit_;
    bool isReleased_ = false;
    bool isRecorded_ = false;
};

} // namespace velk
