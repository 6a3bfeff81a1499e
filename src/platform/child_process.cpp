#include "platform/child_process.hpp"

#include "base/text.hpp"
#include "platform/paths.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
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
        if (stream == ChildProcess::Stream::discarded) {
            ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDWR, 0);
            streams_.push_back({-1, target});
        }
        if (stream != ChildProcess::Stream::pipe)
            return {};

        auto [ours, theirs] = makePipe(launch_.executable);
        if (target == STDIN_FILENO)
            std::swap(ours, theirs);
        ::fcntl(ours.get(), F_SETFL, O_NONBLOCK);
        ::posix_spawn_file_actions_adddup2(&actions_, theirs.get(), target);
        streams_.push_back({theirs.get(), target});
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

        if (launch_.endsWithHost)
            return forkTiedToHost(pointersTo(arguments, executable), pointersTo(variables, executable));
        pid_t identifier = 0;
        if (const int failure = ::posix_spawn(&identifier, executable.c_str(), &actions_, &attributes_,
                                              pointersTo(arguments, executable).data(),
                                              pointersTo(variables, executable).data()))
            throw FileError("start", executable, std::errc{failure});
        return identifier;
    }

private:
    /// A stream of the child: `from` is the end of a pipe, or -1 for /dev/null.
    struct Stream {
        int from;
        int target;
    };

    /// `posix_spawn` cannot ask for a signal at the parent's death, so this does its work by hand. Between
    /// fork and exec the child may only make calls that are safe in a signal handler: all is prepared before.
    ProcessID forkTiedToHost(std::vector<char*> arguments, std::vector<char*> variables) {
        const Path& executable = launch_.executable;
        const char* folder = launch_.currentDirectory ? launch_.currentDirectory->c_str() : nullptr;
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const int highestDescriptor = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 16));
        Pipe report = makePipe(executable);
        const pid_t host = ::getpid();

        const pid_t identifier = ::fork();
        if (identifier < 0)
            throw FileError("start", executable);
        if (identifier == 0) {
            const auto fail = [&] {
                const int number = errno;
                [[maybe_unused]] const auto written = ::write(report.writeEnd.get(), &number, sizeof number);
                ::_exit(127);
            };
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != host)
                fail();
            ::setpgid(0, 0);
            struct sigaction standard{};
            standard.sa_handler = SIG_DFL;
            for (int number = 1; number < NSIG; ++number)
                ::sigaction(number, &standard, nullptr);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const Stream& stream : streams_) {
                const int from = stream.from >= 0 ? stream.from : ::open("/dev/null", O_RDWR);
                if (from < 0 || ::dup2(from, stream.target) < 0)
                    fail();
                if (from == stream.target)
                    ::fcntl(from, F_SETFD, 0);
            }
            if (folder && ::chdir(folder) != 0)
                fail();
            // The report's end closes with the exec, like every other descriptor above the three streams.
            if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
                for (int descriptor = STDERR_FILENO + 1; descriptor < highestDescriptor; ++descriptor)
                    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
            }
            ::execve(executable.c_str(), arguments.data(), variables.data());
            fail();
        }

        report.writeEnd.close();
        int failure = 0;
        ssize_t count = 0;
        while ((count = ::read(report.readEnd.get(), &failure, sizeof failure)) < 0 && errno == EINTR)
            continue;
        if (count == sizeof failure) {
            while (::waitpid(identifier, nullptr, 0) < 0 && errno == EINTR)
                continue;
            throw FileError("start", executable, std::errc{failure});
        }
        return identifier;
    }

    const ChildProcess::Launch& launch_;
    std::vector<Stream> streams_;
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

    void killAfterGrace() {
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, terminationGrace, [this] { return status_.has_value(); });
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

void ChildProcess::terminate() {
    if (std::exchange(isReleased_, true))
        return;
    process_->signal(SIGTERM);
    std::thread([process = process_] { process->killAfterGrace(); }).detach();
}

} // namespace velk
