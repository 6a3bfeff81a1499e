#include "automation/stdio_process_channel.hpp"

#include "automation/pipe_io.hpp"
#include "base/text.hpp"

namespace velk {
namespace {

using enum EventLoop::Readiness;

constexpr std::size_t maximumBytes = 1 << 20;
/// A child that has stopped reading must not make the host hoard its input for ever.
constexpr std::size_t maximumUnsentBytes = 16 * maximumBytes;

} // namespace

class StdioProcessChannel::Child : public std::enable_shared_from_this<Child> {
public:
    Child(StdioProcessChannel& channel, OutputHandler onOutput, TerminationHandler onTermination)
        : loop_(channel.loop_),
          configuration_(channel.configuration_),
          // It serves only the host, and must not outlive one that was killed.
          process_(channel.processes_, {.executable = configuration_.executable,
                                        .arguments = configuration_.arguments,
                                        .environment = configuration_.environment,
                                        .currentDirectory = configuration_.currentDirectory,
                                        .endsWithHost = true}),
          onOutput_(std::move(onOutput)),
          onTermination_(std::move(onTermination)) {
        watchOutput();
        errorWatch_ = loop_.watch(process_.errors.get(), readable, [this] { readErrors(); });
        exitWatch_ = loop_.watch(process_.exitDescriptor(), readable, [this, &channel] { finish(channel); });
    }

    bool isRunning() const { return !process_.terminationStatus(); }
    bool canTake(std::size_t count) const { return unsent_.size() + count <= maximumUnsentBytes; }

    void write(std::string_view bytes) {
        if (unsent_.empty())
            bytes.remove_prefix(writeAvailable(process_.input, bytes, configuration_.executable));
        unsent_ += bytes;
        if (!unsent_.empty() && !inputWatch_)
            inputWatch_ = loop_.watch(process_.input.get(), writable, [this] { writeUnsent(); });
    }

    void holdOutput(bool isHeld) {
        if (isHeld == isOutputHeld_)
            return;
        isOutputHeld_ = isHeld;
        if (isHeld)
            outputWatch_.cancel();
        else if (!hasOutputEnded_)
            watchOutput();
    }

    void stop() {
        isStopped_ = true;
        inputWatch_.cancel();
        process_.input.close();
        if (isRunning())
            process_.terminate();
    }

    /// For when the channel goes away in the middle of a handler.
    void abandon() {
        stop();
        exitWatch_.cancel();
    }

    void report() const {
        onTermination_(*process_.terminationStatus(), std::string(text::trimmed(text::sanitized(errors_))));
    }

private:
    void watchOutput() {
        outputWatch_ = loop_.watch(process_.output.get(), readable, [this] { readOutput(); });
    }

    /// Sets `hasEnded` at the end of the pipe.
    std::string read(const FileDescriptor& pipe, Subscription& watch, bool& hasEnded) const {
        const auto chunk = readAvailable(pipe, maximumBytes, configuration_.executable);
        if (chunk && chunk->empty()) {
            watch.cancel();
            hasEnded = true;
        }
        return chunk.value_or("");
    }

    std::size_t readOutput() {
        const auto self = shared_from_this();
        const std::string chunk = read(process_.output, outputWatch_, hasOutputEnded_);
        if (!chunk.empty() && !isStopped_)
            onOutput_(chunk);
        return chunk.size();
    }

    std::size_t readErrors() {
        const std::string chunk = read(process_.errors, errorWatch_, hasErrorsEnded_);
        errors_.append(chunk, 0,
                       static_cast<std::size_t>(configuration_.maximumStderrBytes) - errors_.size());
        return chunk.size();
    }

    void writeUnsent() {
        try {
            unsent_.erase(0, writeAvailable(process_.input, unsent_, configuration_.executable));
        } catch (const FileError&) {
            // The next write meets the same failure and reports it.
            unsent_.clear();
        }
        if (unsent_.empty())
            inputWatch_.cancel();
    }

    /// Reads what is there now and no more: a grandchild may go on writing.
    void drain(const FileDescriptor& pipe, std::size_t (Child::*readSome)()) {
        for (std::size_t left = bytesWaitingIn(pipe); left > 0;) {
            const std::size_t count = (this->*readSome)();
            left = count == 0 ? 0 : left - std::min(left, count);
        }
    }

    void finish(StdioProcessChannel& channel) {
        const auto self = shared_from_this();
        drain(process_.errors, &Child::readErrors);
        drain(process_.output, &Child::readOutput);
        if (exitWatch_)
            channel.childEnded(*this);
    }

    EventLoop& loop_;
    const Configuration configuration_;
    ChildProcess process_;
    OutputHandler onOutput_;
    TerminationHandler onTermination_;
    std::string unsent_;
    std::string errors_;
    bool isStopped_ = false;
    bool isOutputHeld_ = false;
    bool hasOutputEnded_ = false;
    bool hasErrorsEnded_ = false;
    Subscription inputWatch_;
    Subscription outputWatch_;
    Subscription errorWatch_;
    Subscription exitWatch_;
};

StdioProcessChannel::StdioProcessChannel(EventLoop& loop, ChildProcesses& children,
                                         Configuration configuration)
    : loop_(loop), processes_(children), configuration_(std::move(configuration)) {}

StdioProcessChannel::~StdioProcessChannel() {
    for (const auto& child : children_)
        child->abandon();
}

bool StdioProcessChannel::isRunning() const {
    return current_ && current_->isRunning();
}

void StdioProcessChannel::start(OutputHandler onOutput, TerminationHandler onTermination) {
    const std::int64_t limit = configuration_.maximumStderrBytes;
    if (limit < 1 || std::cmp_greater(limit, maximumBytes) || !isExecutableFile(configuration_.executable))
        throw AutomationError(AutomationFailure::invalidRequest, "The stdio process request is invalid");
    if (isRunning())
        throw AutomationError(AutomationFailure::invalidRequest, "The stdio process is already running");

    current_ = nullptr;
    try {
        children_.push_back(std::make_shared<Child>(*this, std::move(onOutput), std::move(onTermination)));
    } catch (const FileError& error) {
        throw AutomationError(AutomationFailure::launchFailed, error.what());
    }
    current_ = children_.back().get();
}

void StdioProcessChannel::write(std::string_view bytes) {
    if (bytes.size() > maximumBytes || !current_ || !current_->canTake(bytes.size()))
        throw AutomationError(AutomationFailure::invalidRequest,
                              "The stdio write is unavailable or too large");
    current_->write(bytes);
}

void StdioProcessChannel::holdOutput(bool isHeld) {
    if (current_)
        current_->holdOutput(isHeld);
}

void StdioProcessChannel::stop() {
    if (Child* child = std::exchange(current_, nullptr))
        child->stop();
}

void StdioProcessChannel::childEnded(Child& child) {
    if (current_ == &child)
        current_ = nullptr;
    std::erase(children_, child.shared_from_this());
    child.report();
}

} // namespace velk
