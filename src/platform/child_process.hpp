#pragma once

#include "base/files.hpp"
#include "base/task.hpp"
#include "platform/process_id.hpp"

#include <map>

namespace velk {

using Environment = std::map<std::string, std::string>;

/// The soft limit of open files that programs started later get, when the host has raised its own above it.
void setChildDescriptorLimit(std::uint64_t soft);

/// The host's own.
Environment currentEnvironment();
bool isExecutableFile(const Path& path);
/// Searches `PATH`, unless the name has a slash in it.
std::optional<Path> findExecutable(std::string_view name);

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
    explicit ChildProcess(const Launch& launch);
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
    class Process;

    std::shared_ptr<Process> process_;
    FileDescriptor exit_;
    bool isReleased_ = false;
};

} // namespace velk
