#include "support/e2e/program.hpp"

#include "base/text.hpp"

#include <unistd.h>

#include <csignal>

namespace velk::test {
namespace {

constexpr Duration patience = 60s;

} // namespace

Program::Program(TestLoop& loop, const std::vector<std::string>& command, Environment environment)
    : loop_(loop),
      child_(children_, {.executable = findExecutable(command.front()).value_or(command.front()),
                         .arguments = {command.begin() + 1, command.end()},
                         .environment = std::move(environment),
                         .errors = ChildProcess::Stream::inherited}),
      readable_(loop.watch(child_.output.get(), EventLoop::Readiness::readable, [this] { read(); })) {}

void Program::read() {
    std::array<char, 4096> buffer;
    ssize_t count = 0;
    while ((count = ::read(child_.output.get(), buffer.data(), buffer.size())) > 0)
        output_.append(buffer.data(), static_cast<std::size_t>(count));
    if (count == 0)
        readable_.cancel();
}

bool Program::awaitOutput(std::string_view part) {
    std::ignore = loop_.runUntil([&] { return text::contains(output_, part) || !readable_; }, patience);
    return text::contains(output_, part);
}

void Program::write(ByteView input) const {
    writeAll(child_.input, asText(input), "standard input");
}

void Program::signal(int number) const {
    if (isRunning())
        ::kill(child_.identifier(), number);
}

std::int32_t Program::awaitExit() {
    const std::int32_t status =
        loop_.run(withTimeout(patience, child_.waitForExit(), Error("The program did not end")));
    read();
    return status;
}

} // namespace velk::test
