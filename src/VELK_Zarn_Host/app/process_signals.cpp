#include "VELK_Zarn_Host/app/process_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace velk {
namespace {

std::atomic<int> signalPipe = -1;

void forwardSignal(int signal) {
    const int savedError = errno;
    std::ignore = ::write(signalPipe, &signal, sizeof signal);
    errno = savedError;
}

} // namespace

ProcessSignals::ProcessSignals(EventLoop& loop) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw FileError("create", "a pipe");
    readEnd_ = FileDescriptor(ends[0]);
    writeEnd_ = FileDescriptor(ends[1]);
    signalPipe = writeEnd_.get();
    readable_ = loop.watch(readEnd_.get(), EventLoop::Readiness::readable, [this] {
        if (int signal = 0; ::read(readEnd_.get(), &signal, sizeof signal) == sizeof signal)
            handlers_.at(signal)();
    });
}

ProcessSignals::~ProcessSignals() {
    for (const auto& [signal, disposition] : previous_)
        std::signal(signal, disposition);
}

void ProcessSignals::handle(int signal, EventLoop::Callback handler) {
    handlers_[signal] = std::move(handler);
    const auto previous = std::signal(signal, forwardSignal);
    previous_.try_emplace(signal, previous);
}

} // namespace velk
