#include "platform/child_process.hpp"

#include "base/text.hpp"
#include "platform/paths.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace velk {
namespace {

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

Pipe makePipe(const Path& executable) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw FileError("start", executable);
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

/// The null-terminated list that `exec` takes. It points into `texts`.
std::vector<char*> pointersTo(std::vector<std::string>& texts, const Path& executable) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        if (contains(text, '\0'))
            throw FileError("start", executable, std::errc::invalid_argument);
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

class Spawner : Pinned {
public:
    explicit Spawner(const ChildProcess::Launch& launch) : launch_(launch) {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);

        sigset_t signals;
        sigemptyset(&signals);
        ::posix_spawnattr_setsigmask(&attributes_, &signals);
        sigfillset(&signals);
        ::posix_spawnattr_setsigdefault(&attributes_, &signals);
        ::posix_spawnattr_setflags(&attributes_,
                                   POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~Spawner() {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }

    /// Gives our end when the stream is a pipe.
    FileDescriptor connect(int target, ChildProcess::Stream stream) {
        if (stream == ChildProcess::Stream::discarded)
            ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDWR, 0);
        if (stream != ChildProcess::Stream::pipe)
            return {};

        auto [ours, theirs] = makePipe(launch_.executable);
        if (target == STDIN_FILENO)
            std::swap(ours, theirs);
        ::fcntl(ours.get(), F_SETFL, O_NONBLOCK);
        ::posix_spawn_file_actions_adddup2(&actions_, theirs.get(), target);
        childEnds_.push_back(std::move(theirs));
        return std::move(ours);
    }

    ProcessID spawn() {
        const Path& executable = launch_.executable;
        std::vector<std::string> arguments{executable};
        arguments.insert(arguments.end(), launch_.arguments.begin(), launch_.arguments.end());
        std::vector<std::string> variables;
        for (const auto& [name, value] : launch_.environment)
            variables.push_back(name + '=' + value);

        if (const auto& folder = launch_.currentDirectory) {
            if (contains(folder->native(), '\0'))
                throw FileError("start", executable, std::errc::invalid_argument);
            ::posix_spawn_file_actions_addchdir_np(&actions_, folder->c_str());
        }
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);

        pid_t identifier = 0;
        if (const int failure = ::posix_spawn(&identifier, executable.c_str(), &actions_, &attributes_,
                                              pointersTo(arguments, executable).data(),
                                              pointersTo(variables, executable).data()))
            throw FileError("start", executable, std::errc{failure});
        return identifier;
    }

private:
    const ChildProcess::Launch& launch_;
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    std::vector<FileDescriptor> childEnds_;
};

} // namespace

Environment currentEnvironment() {
    Environment environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (const auto equals = variable.find('='); equals != std::string_view::npos)
            environment.emplace(variable.substr(0, equals), variable.substr(equals + 1));
    }
    return environment;
}

bool isExecutableFile(const Path& path) {
    std::error_code ignored;
    return !contains(path.native(), '\0') && std::filesystem::is_regular_file(path, ignored) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<Path> findExecutable(std::string_view name) {
    if (contains(name, '/'))
        return isExecutableFile(name) ? std::optional<Path>(name) : std::nullopt;

    const std::string folders = environmentVariable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    for (const std::string_view folder : text::split(folders, ':')) {
        if (Path candidate = Path(folder) / name; isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

/// Shared with the threads that wait for the process. It is reaped only when the last of them lets go, so
/// that its identifier cannot pass to a stranger while anybody may still signal it.
class ChildProcess::Process : Pinned {
public:
    explicit Process(ProcessID identifier) : identifier(identifier) {}
    ~Process() { ::waitpid(identifier, nullptr, WNOHANG); }

    void awaitExit() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(identifier), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR)
            continue;
        const std::scoped_lock lock(mutex_);
        status_ = info.si_status;
        ended_.notify_all();
    }

    void killAt(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        ended_.wait_until(lock, deadline, [this] { return status_.has_value(); });
        signal(SIGKILL);
    }

    void signal(int number) const {
        // Fails when the program has left its group.
        if (::kill(-identifier, number) != 0)
            ::kill(identifier, number);
    }

    std::optional<std::int32_t> status() {
        const std::scoped_lock lock(mutex_);
        return status_;
    }

    const ProcessID identifier;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<std::int32_t> status_;
};

ChildProcess::ChildProcess(const Launch& launch) {
    Spawner spawner(launch);
    input = spawner.connect(STDIN_FILENO, launch.input);
    output = spawner.connect(STDOUT_FILENO, launch.output);
    errors = spawner.connect(STDERR_FILENO, launch.errors);
    Pipe exit = makePipe(launch.executable);
    exit_ = std::move(exit.readEnd);

    process_ = std::make_shared<Process>(spawner.spawn());
    std::thread([process = process_, alive = std::move(exit.writeEnd)]() mutable {
        process->awaitExit();
        process.reset();
        alive.close();
    }).detach();
}

ChildProcess::~ChildProcess() {
    if (!terminationStatus())
        terminate();
}

ProcessID ChildProcess::identifier() const {
    return process_->identifier;
}

std::optional<std::int32_t> ChildProcess::terminationStatus() const {
    return process_->status();
}

Task<std::int32_t> ChildProcess::waitForExit() const {
    while (!terminationStatus())
        co_await waitUntilReady(exit_.get(), EventLoop::Readiness::readable);
    co_return *terminationStatus();
}

namespace {

/// The programs whose grace is running. Their threads die with the host, so its exit finishes their work: a
/// program that ignores SIGTERM must not outlive a quit.
class Terminations {
public:
    static Terminations& shared() {
        // Never destroyed: the threads and the exit handler may outlast every static.
        static auto* const terminations = new Terminations;
        return *terminations;
    }

    void add(const void* key, std::function<void()> kill) {
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit([] { shared().finishAll(); }); });
        const std::scoped_lock lock(mutex_);
        pending_.emplace(key, std::move(kill));
    }
    void remove(const void* key) {
        const std::scoped_lock lock(mutex_);
        pending_.erase(key);
    }

private:
    void finishAll() {
        std::map<const void*, std::function<void()>> pending;
        {
            const std::scoped_lock lock(mutex_);
            pending = pending_;
        }
        for (const auto& [key, kill] : pending)
            kill();
    }

    std::mutex mutex_;
    std::map<const void*, std::function<void()>> pending_;
};

} // namespace

void ChildProcess::terminate() {
    if (std::exchange(isReleased_, true))
        return;
    process_->signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + terminationGrace;
    const auto kill = [process = process_, deadline] { process->killAt(deadline); };
    Terminations::shared().add(process_.get(), kill);
    std::thread([process = process_, kill] {
        kill();
        Terminations::shared().remove(process.get());
    }).detach();
}

} // namespace velk
