#include "platform/child_process.hpp"

#include "base/private_folder.hpp"
#include "base/text.hpp"
#include "platform/paths.hpp"
#include "platform/process_group_record.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

/// Makes the child between `fork` and `exec`, where only calls that are safe in the copy of a process with
/// threads may be made: nothing here allocates or takes a lock.
class Spawner : Pinned {
public:
    /// `descriptorLimit` is infinite for none.
    Spawner(const ChildProcess::Launch& launch, rlim_t descriptorLimit)
        : launch_(launch), descriptorLimit_(descriptorLimit) {}

    /// Gives our end when the stream is a pipe.
    FileDescriptor connect(int target, ChildProcess::Stream stream) {
        if (stream == ChildProcess::Stream::discarded)
            steps_.push_back({.target = target});
        if (stream != ChildProcess::Stream::pipe)
            return {};

        auto [ours, theirs] = makePipe(launch_.executable);
        if (target == STDIN_FILENO)
            std::swap(ours, theirs);
        ::fcntl(ours.get(), F_SETFL, O_NONBLOCK);
        steps_.push_back({.target = target, .source = theirs.get()});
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
        if (const auto& folder = launch_.currentDirectory; folder && contains(folder->native(), '\0'))
            throw FileError("start", executable, std::errc::invalid_argument);
        const std::vector<char*> argumentPointers = pointersTo(arguments, executable);
        const std::vector<char*> variablePointers = pointersTo(variables, executable);
        // Tells the parent why the program could not start; at `exec` it closes unwritten.
        Pipe status = makePipe(executable);

        // No handler of ours may run in the child before it has the default ones.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        const pid_t host = ::getpid();
        const pid_t identifier = ::fork();
        if (identifier == 0)
            becomeTheProgram(argumentPointers.data(), variablePointers.data(), status.writeEnd.get(), host);
        const int forkError = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (identifier < 0)
            throw FileError("start", executable, std::errc{forkError});

        status.writeEnd.close();
        int failure = 0;
        ssize_t count = 0;
        while ((count = ::read(status.readEnd.get(), &failure, sizeof failure)) < 0 && errno == EINTR)
            continue;
        if (count == 0)
            return identifier;
        ::waitpid(identifier, nullptr, 0);
        throw FileError("start", executable, std::errc{count == sizeof failure ? failure : EIO});
    }

private:
    /// A standard stream: a copy of `source`, or "/dev/null" when there is none.
    struct Step {
        int target = 0;
        int source = -1;
    };

    [[noreturn]] void becomeTheProgram(char* const* arguments, char* const* variables, int status,
                                       pid_t host) const {
        const auto fail = [status] { giveUp(status); };
        // A host that died before this took effect would leave the child adopted, and never signalled.
        if (launch_.endsWithHost && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != host))
            fail();
        for (int number = 1; number < NSIG; ++number)
            ::signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::setpgid(0, 0) != 0)
            fail();
        for (const Step& step : steps_) {
            const int source = step.source >= 0 ? step.source : ::open("/dev/null", O_RDWR);
            if (source < 0 || ::dup2(source, step.target) < 0)
                fail();
            // A copy onto itself keeps its close-on-exec flag.
            if (source == step.target && ::fcntl(source, F_SETFD, 0) != 0)
                fail();
            if (step.source < 0 && source != step.target)
                ::close(source);
        }
        if (const auto& folder = launch_.currentDirectory; folder && ::chdir(folder->c_str()) != 0)
            fail();
        // All but the standard streams and the status pipe, which closes at `exec`.
        const auto first = static_cast<unsigned>(STDERR_FILENO + 1);
        const auto own = static_cast<unsigned>(status);
        if (own > first && ::close_range(first, own - 1, 0) != 0)
            fail();
        if (::close_range(own + 1, ~0U, 0) != 0)
            fail();
        if (const rlim_t soft = descriptorLimit_; soft != RLIM_INFINITY) {
            rlimit limit{};
            if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && soft < limit.rlim_cur) {
                limit.rlim_cur = soft;
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
        }
        ::execve(launch_.executable.c_str(), arguments, variables);
        giveUp(status);
    }

    /// Tells the parent why, and ends.
    [[noreturn]] static void giveUp(int status) {
        const int error = errno;
        std::ignore = ::write(status, &error, sizeof error);
        ::_exit(127);
    }

    const ChildProcess::Launch& launch_;
    const rlim_t descriptorLimit_;
    std::vector<Step> steps_;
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
class ChildProcesses::Process : Pinned {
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

ChildProcesses::ChildProcesses(Options options)
    : options_(std::move(options)), killer_([this](const std::stop_token& stop) { killWhenDue(stop); }) {
    if (!options_.record)
        return;
    std::optional<std::string> left;
    try {
        createPrivateFolder(options_.record->parent_path());
        left = readFileIfPresent(*options_.record);
    } catch (const FileError&) {
        // Then nothing can be recorded either.
    }
    const std::string lines = left.value_or("");
    for (const std::string_view line : text::split(lines, '\n')) {
        if (const auto record = ProcessGroupRecord::parse(line))
            record->endWhatIsLeft();
    }
    writeRecord();
}

ChildProcesses::~ChildProcesses() {
    killer_.request_stop();
    killer_.join();
    for (const PendingKill& kill : pending_)
        kill.process->killAt(kill.deadline);
    const std::scoped_lock lock(recordMutex_);
    recorded_.clear();
    writeRecord();
}

void ChildProcesses::remember(ProcessID group) {
    const auto record = ProcessGroupRecord::of(group);
    const std::scoped_lock lock(recordMutex_);
    if (record && options_.record) {
        recorded_[group] = record->line();
        writeRecord();
    }
}

void ChildProcesses::forget(ProcessID group) {
    const std::scoped_lock lock(recordMutex_);
    if (recorded_.erase(group) != 0)
        writeRecord();
}

void ChildProcesses::writeRecord() {
    if (!options_.record)
        return;
    std::string lines;
    for (const auto& [group, line] : recorded_)
        lines += line + '\n';
    // A kill of the host, unlike a crash of the machine, leaves what was written on the disk: there is no
    // need to wait for it, at each command a client runs.
    Path written = *options_.record;
    written += ".new";
    const FileDescriptor file(::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file && ::write(file.get(), lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()))
        ::rename(written.c_str(), options_.record->c_str());
}

void ChildProcesses::killAt(std::shared_ptr<Process> process,
                            std::chrono::steady_clock::time_point deadline) {
    const std::scoped_lock lock(mutex_);
    pending_.push_back({std::move(process), deadline});
    isChanged_ = true;
    changed_.notify_all();
}

void ChildProcesses::killWhenDue(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<Process>> due;
        std::erase_if(pending_, [&](const PendingKill& kill) {
            if (kill.deadline > now)
                return false;
            due.push_back(kill.process);
            return true;
        });
        lock.unlock();
        // Whether or not the program has ended: what it left in its group goes too.
        for (const auto& process : due) {
            process->signal(SIGKILL);
            forget(process->identifier);
        }
        due.clear();
        lock.lock();

        isChanged_ = false;
        if (pending_.empty())
            changed_.wait(lock, stop, [this] { return isChanged_; });
        else
            changed_.wait_until(lock, stop, std::ranges::min(pending_, {}, &PendingKill::deadline).deadline,
                                [this] { return isChanged_; });
    }
}

ChildProcess::ChildProcess(ChildProcesses& children, const Launch& launch) : children_(children) {
    const auto limit = children.options_.descriptorLimit;
    Spawner spawner(launch, limit ? static_cast<rlim_t>(*limit) : RLIM_INFINITY);
    input = spawner.connect(STDIN_FILENO, launch.input);
    output = spawner.connect(STDOUT_FILENO, launch.output);
    errors = spawner.connect(STDERR_FILENO, launch.errors);
    Pipe exit = makePipe(launch.executable);
    exit_ = std::move(exit.readEnd);

    process_ = std::make_shared<Process>(spawner.spawn());
    if (launch.endsWithHost) {
        children.remember(process_->identifier);
        isRecorded_ = true;
    }
    std::thread([process = process_, alive = std::move(exit.writeEnd)]() mutable {
        process->awaitExit();
        process.reset();
        alive.close();
    }).detach();
}

ChildProcess::~ChildProcess() {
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
    // Only its descendants are left, and the program they served has ended.
    if (terminationStatus()) {
        process_->signal(SIGKILL);
        if (isRecorded_)
            children_.forget(process_->identifier);
        return;
    }
    process_->signal(SIGTERM);
    children_.killAt(process_, std::chrono::steady_clock::now() + terminationGrace);
}

} // namespace velk
