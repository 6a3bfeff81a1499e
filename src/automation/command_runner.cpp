#include "automation/command_runner.hpp"

#include "automation/pipe_io.hpp"
#include "base/promise.hpp"

namespace velk {
namespace {

using enum EventLoop::Readiness;

constexpr double maximumTimeout = 30;
constexpr std::int64_t maximumOutputLimit = 1 << 20;

bool isValid(const CommandRequest& request) {
    const auto hasNull = [](const std::string& text) { return contains(text, '\0'); };
    return request.timeout > 0 && request.timeout <= maximumTimeout && request.maximumOutputBytes >= 1 &&
           request.maximumOutputBytes <= maximumOutputLimit && isExecutableFile(request.executable) &&
           std::ranges::none_of(request.arguments, hasNull) &&
           std::ranges::none_of(request.environment, [&](const auto& variable) {
               return hasNull(variable.first) || hasNull(variable.second);
           });
}

class CommandRun {
public:
    CommandRun(ChildProcesses& children, const CommandRequest& request) try
        : request_(request),
          child_(children,
                 {.executable = request.executable,
                  .arguments = request.arguments,
                  .environment = request.environment,
                  // The host's own input may be a terminal, with somebody typing at it.
                  .input = request.input ? ChildProcess::Stream::pipe : ChildProcess::Stream::discarded,
                  .endsWithHost = true}) {
    } catch (const FileError& error) {
        throw AutomationError(AutomationFailure::launchFailed, error.what());
    }

    /// Ends when the child has exited, with what the pipes hold by then: a descendant that keeps them open
    /// neither delays nor fails the result.
    Task<CommandResult> finish() {
        TaskScope scope(this_task::loop());
        // Their read errors end only the collecting: what is left is read once the child has exited.
        const Promise<> output;
        const Promise<> errors;
        scope.spawn(output.settleWith(collect(child_.output, result_.standardOutput)));
        scope.spawn(errors.settleWith(collect(child_.errors, result_.standardError)));
        if (request_.input)
            scope.spawn(feed(*request_.input));

        result_.terminationStatus = co_await child_.waitForExit();
        // All that the child wrote is in the pipes now. Its group ends with the answer, and what its
        // descendants write after this is not part of it.
        child_.terminate();
        const std::size_t heldOutput = bytesWaitingIn(child_.output);
        const std::size_t heldErrors = bytesWaitingIn(child_.errors);
        takeHeld(child_.output, heldOutput, result_.standardOutput);
        takeHeld(child_.errors, heldErrors, result_.standardError);
        if (hasExceededLimit())
            throw AutomationError(AutomationFailure::outputLimitExceeded,
                                  "Command output exceeded its limit");
        co_return std::move(result_);
    }

    Task<> abandon() {
        const this_task::CancellationShield shield;
        child_.terminate();
        co_await child_.waitForExit();
    }

private:
    bool hasExceededLimit() const {
        return std::cmp_greater(result_.standardOutput.size() + result_.standardError.size(),
                                request_.maximumOutputBytes);
    }

    Task<> collect(const FileDescriptor& pipe, std::string& collected) {
        while (!hasExceededLimit()) {
            co_await waitUntilReady(pipe.get(), readable);
            const auto chunk = readAvailable(pipe, maximumOutputLimit, request_.executable);
            if (chunk && chunk->empty())
                co_return;
            collected += chunk.value_or("");
        }
        child_.terminate();
    }

    void takeHeld(const FileDescriptor& pipe, std::size_t held, std::string& collected) {
        while (held > 0 && !hasExceededLimit()) {
            const auto chunk = readAvailable(pipe, held, request_.executable);
            if (!chunk || chunk->empty())
                return;
            held -= chunk->size();
            collected += *chunk;
        }
    }

    Task<> feed(std::string_view input) {
        try {
            while (!input.empty()) {
                co_await waitUntilReady(child_.input.get(), writable);
                input.remove_prefix(writeAvailable(child_.input, input, request_.executable));
            }
        } catch (const FileError&) {
            // A child need not read its input.
        }
        child_.input.close();
    }

    const CommandRequest& request_;
    ChildProcess child_;
    CommandResult result_;
};

} // namespace

Task<CommandResult> CommandRunner::run(ChildProcesses& children, CommandRequest request) {
    if (!isValid(request))
        throw AutomationError(AutomationFailure::invalidRequest, "The command request is invalid");
    this_task::throwIfCancelled();

    CommandRun run(children, request);
    std::exception_ptr failure;
    try {
        co_return co_await withTimeout(fromSeconds(request.timeout), run.finish(),
                                       AutomationError(AutomationFailure::timeout, "The command timed out"));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await run.abandon();
    std::rethrow_exception(failure);
}

} // namespace velk
