#pragma once

#include "adapter_runtime/line_codec.hpp"
#include "base/promise.hpp"
#include "platform/child_process.hpp"

#include <unordered_map>

namespace velk {

/// One child process and the conversation with it. Every launch gets a new channel, so nothing that an old
/// child says or does can reach its successor.
///
/// Memory is bounded both ways: output is read only as fast as it is handled, and a child that lets its input
/// pile up is ended.
class AdapterRPCChannel : Pinned {
public:
    /// None is called once the channel is closed, except `onExit` and `onStandardError`.
    struct Handlers {
        /// Takes the child's requests and notifications. The next line waits for it, and what it throws
        /// closes the channel.
        std::function<Task<>(AdapterRPCChannel&, AdapterRPCMessage)> onCall;
        std::function<void(std::string_view chunk)> onStandardError;
        /// Called once, after the last of the output has been handled.
        std::function<void(std::int32_t status)> onExit;
    };

    static constexpr std::size_t maximumUnsentBytes = 4 * VELKAdapterLimits::maximumMessageBytes;
    /// For handling what a child has left in its pipe.
    static constexpr Duration timeAfterExit = 2s;

    /// Throws `FileError`.
    AdapterRPCChannel(EventLoop& loop, ChildProcesses& children, const ChildProcess::Launch& launch,
                      Handlers handlers);

    bool isOpen() const { return isOpen_; }
    bool isRunning() const { return isOpen_ && !child_.terminationStatus(); }

    /// Never waits: what the pipe does not take at once follows in order.
    void send(const AdapterRPCMessage& message);
    /// Sends the message under a new id. The time-out covers the writing too. An error response is thrown and
    /// harms nothing else; a time-out or cancellation closes the channel.
    Task<ClientValue> request(AdapterRPCMessage message, Duration timeout);
    /// Terminates the child and fails every pending request.
    void tearDown(const AdapterProcessError& error);

private:
    Task<> readOutput();
    Task<> receiveOutput(std::string_view chunk);
    void receiveResponse(AdapterRPCMessage response);
    void readStandardError();
    void flush();
    Task<> reportExit();

    EventLoop& loop_;
    Handlers handlers_;
    ChildProcess child_;
    bool isOpen_ = true;
    AdapterLineDecoder decoder_;
    std::string unsent_;
    std::unordered_map<std::string, Promise<ClientValue>> pending_;
    Subscription inputWatch_;
    Subscription errorWatch_;
    TaskHandle reader_;
    TaskScope scope_;
};

} // namespace velk
