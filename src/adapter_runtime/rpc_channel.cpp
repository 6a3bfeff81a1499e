#include "adapter_runtime/rpc_channel.hpp"

#include "automation/pipe_io.hpp"

namespace velk {
namespace {

using enum AdapterProcessFailure;
using VELKAdapterLimits::maximumMessageBytes;

constexpr char pipeName[] = "the adapter";
constexpr std::size_t chunkSize = 64 << 10;
/// No pipe holds more. What comes beyond it is not from the child that has ended, but from its descendants.
constexpr std::size_t maximumBytesAfterExit = 1 << 20;

} // namespace

AdapterRPCChannel::AdapterRPCChannel(EventLoop& loop, ChildProcesses& children,
                                     const ChildProcess::Launch& launch, Handlers handlers)
    : loop_(loop), handlers_(std::move(handlers)), child_(children, launch), scope_(loop) {
    errorWatch_ =
        loop_.watch(child_.errors.get(), EventLoop::Readiness::readable, [this] { readStandardError(); });
    reader_ = scope_.spawn(readOutput());
    scope_.spawn(reportExit());
}

void AdapterRPCChannel::send(const AdapterRPCMessage& message) {
    if (!isRunning())
        throw AdapterProcessError(notRunning);
    const std::string line = encodeAdapterLine(message);
    if (unsent_.size() + line.size() > maximumUnsentBytes) {
        tearDown(AdapterProcessError(inputNotRead));
        throw AdapterProcessError(inputNotRead);
    }

    const std::size_t written = unsent_.empty() ? writeAvailable(child_.input, line, pipeName) : 0;
    unsent_.append(line, written);
    if (!unsent_.empty() && !inputWatch_)
        inputWatch_ = loop_.watch(child_.input.get(), EventLoop::Readiness::writable, [this] { flush(); });
}

void AdapterRPCChannel::flush() {
    try {
        unsent_.erase(0, writeAvailable(child_.input, unsent_, pipeName));
    } catch (const FileError&) {
        // The child has closed its input. Its exit or their deadlines will end the requests.
        unsent_.clear();
    }
    if (unsent_.empty())
        inputWatch_.cancel();
    reader_.wake();
}

Task<ClientValue> AdapterRPCChannel::request(AdapterRPCMessage message, Duration timeout) {
    this_task::throwIfCancelled();
    message.id = UUID::random().string();
    send(message);

    const Promise<ClientValue> reply = pending_[*message.id];
    const Timer deadline = loop_.after(timeout, [&] {
        if (!reply.isSettled())
            tearDown(AdapterProcessError(AdapterProcessFailure::timeout));
    });
    try {
        co_return co_await reply.wait();
    } catch (const CancellationError&) {
        tearDown(AdapterProcessError(terminated));
        throw;
    }
}

void AdapterRPCChannel::tearDown(const AdapterProcessError& error) {
    if (!std::exchange(isOpen_, false))
        return;
    child_.terminate();
    inputWatch_.cancel();
    child_.input.close();
    unsent_ = std::string();
    reader_.cancel();
    for (const auto& [id, reply] : std::exchange(pending_, {}))
        reply.reject(error);
}

Task<> AdapterRPCChannel::readOutput() {
    const ScopeExit release([this] { decoder_ = AdapterLineDecoder(); });
    try {
        for (std::size_t bytesAfterExit = 0; isOpen_ && bytesAfterExit < maximumBytesAfterExit;) {
            // Asked before the read, so that an empty pipe then means that everything has been seen.
            const bool hasExited = child_.terminationStatus().has_value();
            const auto chunk = readAvailable(child_.output, chunkSize, pipeName);
            if (chunk && !chunk->empty()) {
                bytesAfterExit += hasExited ? chunk->size() : 0;
                co_await receiveOutput(*chunk);
            } else if (chunk || hasExited) {
                break;
            } else {
                const Subscription watch = loop_.watch(child_.output.get(), EventLoop::Readiness::readable,
                                                       [this] { reader_.wake(); });
                co_await this_task::park();
            }
        }
    } catch (const AdapterProcessError& error) {
        tearDown(error);
    } catch (const FileError&) {
        tearDown(AdapterProcessError(terminated));
    }
}

Task<> AdapterRPCChannel::receiveOutput(std::string_view chunk) {
    decoder_.append(chunk);
    for (bool hasMore = true; hasMore && isOpen_;) {
        auto message = decoder_.next();
        hasMore = message.has_value();
        if (message && message->isResponse())
            receiveResponse(std::move(*message));
        else if (message)
            co_await handlers_.onCall(*this, std::move(*message));

        // A flood gets one line a turn, and whoever awaits a response acts on it before the next line.
        co_await yield();
        // A child that asks faster than it reads the answers is held back.
        while (unsent_.size() > maximumMessageBytes && isRunning())
            co_await this_task::park();
    }
}

void AdapterRPCChannel::receiveResponse(AdapterRPCMessage response) {
    if (!response.id || response.params || (response.result && response.error))
        throw AdapterProcessError(malformedMessage);
    const auto request = pending_.extract(*response.id);
    if (!request)
        throw AdapterProcessError(malformedMessage);

    if (response.error)
        request.mapped().reject(AdapterProcessError(*response.error));
    else
        request.mapped().resolve(std::move(*response.result));
}

void AdapterRPCChannel::readStandardError() {
    const auto chunk = readAvailable(child_.errors, chunkSize, pipeName);
    if (chunk && chunk->empty())
        errorWatch_.cancel();
    else if (chunk)
        handlers_.onStandardError(*chunk);
}

Task<> AdapterRPCChannel::reportExit() {
    const std::int32_t status = co_await child_.waitForExit();
    reader_.wake();
    // The reader may be serving a slow technique, whose answer nobody is left to read.
    const Timer patience = loop_.after(timeAfterExit, [this] { reader_.cancel(); });
    co_await reader_.join();
    readStandardError();
    errorWatch_.cancel();
    tearDown(AdapterProcessError(terminated));
    // Those whose requests have just failed hear of it first, so that the exit has the last word.
    co_await yield();
    handlers_.onExit(status);
}

} // namespace velk
