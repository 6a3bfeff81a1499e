#include "automation/command_runner.hpp"
#include "automation/stdio_process_channel.hpp"
#include "automation/unix_socket_channel.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"

#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <csignal>

namespace velk::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

constexpr std::size_t mebibyte = 1 << 20;

CommandRequest shell(std::string script, std::optional<std::string> input = "",
                     std::int64_t limit = mebibyte) {
    return {"/bin/sh", {"-c", std::move(script)}, {}, std::move(input), 30, limit};
}

/// The clock stands still, so a time limit passes only when a test says so.
struct Processes : testing::Test {
    template <typename T>
    Promise<T> begin(Task<T> task) {
        const Promise<T> result;
        scope.spawn(result.settleWith(std::move(task)));
        loop.drain();
        return result;
    }
    template <typename T>
    T finish(const Promise<T>& result) {
        EXPECT_TRUE(loop.waitUntil([&] { return result.isSettled(); }));
        return loop.run(result.wait());
    }
    template <typename T>
    T run(Task<T> task) {
        return finish(begin(std::move(task)));
    }
    template <typename T>
    std::string failure(Task<T> task) {
        return failureOf([&] { run(std::move(task)); });
    }

    /// Whether a script has written its whole process identifier to "$PID": it dies with a host killed
    /// between creating the file and writing it.
    bool isAnnounced() { return readFileIfPresent(folder / "pid").value_or("").ends_with('\n'); }
    /// Waits for a script to write a process identifier to "$PID", and gives a path that exists while it
    /// runs.
    Path announcedProcess() {
        EXPECT_TRUE(loop.waitUntil([&] { return isAnnounced(); }));
        const Path program = Path("/proc") / std::to_string(std::stoi(readFile(folder / "pid"))) / "exe";
        std::filesystem::remove(folder / "pid");
        return program;
    }
    bool ends(const Path& process) {
        std::error_code ignored;
        return loop.waitUntil([&] { return !std::filesystem::exists(process, ignored); });
    }

    ChildProcesses children;
    ScratchFolder folder;
    Environment environment{{"PID", folder / "pid"}};
    ManualLoop loop;
    TaskScope scope{loop};
};

TEST_F(Processes, ACommandGetsExactlyWhatItIsGiven) {
    const std::string input(500'000, 'x');
    EXPECT_EQ(run(CommandRunner::run(children, shell("cat; echo oops >&2; exit 3", input))),
              (CommandResult{3, input, "oops\n"}));
    EXPECT_EQ(
        run(CommandRunner::run(children, {"/usr/bin/env", {}, {{"A", "b c"}}, "", 30, 99})).standardOutput,
        "A=b c\n");

    // Without input of its own, nothing the host is given.
    int typed[2];
    ASSERT_EQ(::pipe(typed), 0);
    EXPECT_EQ(::write(typed[1], "typed\n", 6), 6);
    const FileDescriptor hostInput(::dup(STDIN_FILENO));
    ::dup2(typed[0], STDIN_FILENO);
    ::close(typed[0]);
    ::close(typed[1]);
    const auto read =
        run(CommandRunner::run(children, shell("read -r line; echo \"[$line]\"", std::nullopt)));
    ::dup2(hostInput.get(), STDIN_FILENO);
    EXPECT_EQ(read.standardOutput, "[]\n");

    // The host ignores SIGPIPE, and libraries may leave descriptors open.
    const FileDescriptor leaky(::dup2(STDERR_FILENO, 99));
    EXPECT_EQ(
        run(CommandRunner::run(children, shell("[ -e /proc/$$/fd/99 ] || kill -PIPE $$"))).terminationStatus,
        13);
}

TEST_F(Processes, ACommandIsHeldToItsBounds) {
    const CommandRequest invalid[] = {
        {"/bin/true", {}, {}, {}, 30.5, 1},  {"/bin/true", {}, {}, {}, NAN, 1},
        {"/bin/true", {}, {}, {}, 1, 0},     {"/bin/true", {"a\0b"s}, {}, {}, 1, 1},
        {"/bin/true\0x"s, {}, {}, {}, 1, 1}, {"/bin", {}, {}, {}, 1, 1},
    };
    for (const CommandRequest& request : invalid)
        EXPECT_EQ(failure(CommandRunner::run(children, request)), "The command request is invalid");

    EXPECT_EQ(failure(CommandRunner::run(children, shell("printf ab; printf c >&2", "", 3))), "no error");
    EXPECT_EQ(failure(CommandRunner::run(children, shell("printf ab; printf cd >&2", "", 3))),
              "Command output exceeded its limit");
    EXPECT_EQ(failure(CommandRunner::run(children, shell("yes"))), "Command output exceeded its limit");
}

TEST_F(Processes, TheTimeLimitHoldsWhateverTheChildDoes) {
    for (const char* script : {"trap '' TERM; echo $$ >$PID; sleep 600", "sleep 600 & echo $! >$PID; wait"}) {
        auto request = shell(script, std::string(mebibyte, 'x'));
        request.environment = environment;
        const auto result = begin(CommandRunner::run(children, request));
        const Path process = announcedProcess();
        loop.advance(30s);
        EXPECT_EQ(failureOf([&] { finish(result); }), "The command timed out") << script;
        EXPECT_TRUE(ends(process)) << script;
    }
}

TEST_F(Processes, ACommandIsAnsweredAtItsChildsEndAndItsDescendantsEndWithTheAnswer) {
    auto request = shell("sleep 600 & echo $! >$PID; echo done; echo late >&2; exit 4");
    request.environment = environment;
    EXPECT_EQ(run(CommandRunner::run(children, request)), (CommandResult{4, "done\n", "late\n"}));
    EXPECT_TRUE(ends(announcedProcess()));

    // It writes after the exit, faster than anybody reads: none of that counts against the limit.
    request = shell("sh -c 'echo $$ >$PID; while :; do echo descendant; done' &"
                    " while [ ! -s $PID ]; do :; done; echo done");
    request.environment = environment;
    const CommandResult result = run(CommandRunner::run(children, request));
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_THAT(result.standardOutput, testing::HasSubstr("done\n"));
    EXPECT_TRUE(ends(announcedProcess()));
}

using ProcessesDeathTest = Processes;

TEST_F(ProcessesDeathTest, ACommandDoesNotOutliveAKilledHost) {
    GTEST_FLAG_SET(death_test_style, "fast");
    auto request = shell("echo $$ >$PID; exec sleep 600");
    request.environment = environment;
    EXPECT_EXIT(
        {
            std::ignore = begin(CommandRunner::run(children, request));
            std::ignore = loop.waitUntil([&] { return isAnnounced(); });
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(ends(announcedProcess()));
}

TEST_F(ProcessesDeathTest, AChannelsChildDoesNotOutliveAKilledHost) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            StdioProcessChannel channel(
                loop, children, {"/bin/sh", {"-c", "echo $$ >$PID; exec sleep 600"}, environment, {}, 1});
            channel.start([](std::string_view) {}, [](auto, auto) {});
            std::ignore = loop.waitUntil([&] { return isAnnounced(); });
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(ends(announcedProcess()));
}

TEST_F(Processes, AChannelDeliversAllOutputBeforeItReportsTheEnd) {
    StdioProcessChannel channel(
        loop, children,
        {"/bin/sh", {"-c", "head -c 2097152; echo ' long complaint' >&2; exit 4"}, {}, {}, 6});
    std::size_t received = 0;
    std::optional<std::tuple<std::int32_t, std::string, std::size_t>> report;
    const auto start = [&] {
        channel.start(
            [&](std::string_view chunk) { received += chunk.size(); },
            [&](std::int32_t status, const std::string& errors) { report = {status, errors, received}; });
    };
    start();
    EXPECT_EQ(failureOf(start), "The stdio process is already running");
    EXPECT_EQ(failureOf([&] { channel.write(std::string(mebibyte + 1, 'x')); }),
              "The stdio write is unavailable or too large");
    channel.write(std::string(mebibyte, 'x'));
    channel.write(std::string(mebibyte, 'y'));

    ASSERT_TRUE(loop.waitUntil([&] { return report.has_value(); }));
    EXPECT_EQ(report, std::tuple(4, "long"s, 2 * mebibyte));
    EXPECT_EQ(failureOf([&] { channel.write("x"); }), "The stdio write is unavailable or too large");
}

TEST_F(Processes, AnOldChildsEndLeavesItsSuccessorAloneAndAHandlerMayDestroyTheChannel) {
    auto channel = std::make_unique<StdioProcessChannel>(
        loop, children,
        StdioProcessChannel::Configuration{
            "/bin/sh", {"-c", "echo $$ >$PID; head -c 1; exec sleep 600"}, environment, {}, 1});
    std::vector<std::string> reports;
    const auto start = [&](const std::string& name) {
        channel->start([&](std::string_view) { channel.reset(); },
                       [&, name](auto, auto) { reports.push_back(name); });
        return announcedProcess();
    };
    start("first");
    channel->stop();
    const Path second = start("second");
    ASSERT_TRUE(loop.waitUntil([&] { return !reports.empty(); }));
    EXPECT_TRUE(channel->isRunning());

    channel->write("x");
    EXPECT_TRUE(ends(second));
    EXPECT_THAT(reports, ElementsAre("first"));
}

struct Sockets : Processes {
    Sockets() {
        sockaddr_un address{.sun_family = AF_UNIX};
        std::ranges::copy((folder / "socket").native(), address.sun_path);
        EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::listen(listener.get(), 4);
    }
    FileDescriptor connect() {
        run(channel->connect(30));
        return FileDescriptor(::accept(listener.get(), nullptr, nullptr));
    }

    FileDescriptor listener{::socket(AF_UNIX, SOCK_STREAM, 0)};
    std::optional<UnixSocketChannel> channel{folder / "socket"};
};

TEST_F(Sockets, CarryBytesUntilThePeerCloses) {
    EXPECT_EQ(failure(channel->send("x", 1)), "The endpoint send request is invalid");
    FileDescriptor peer = connect();
    EXPECT_EQ(failure(channel->connect(1)), "The local endpoint request is invalid");
    EXPECT_EQ(failure(channel->receive(0)), "The endpoint receive request is invalid");

    run(channel->send("ping", 1));
    std::string heard(4, ' ');
    EXPECT_EQ(::read(peer.get(), heard.data(), heard.size()), 4);
    writeAll(peer, heard, "peer");
    peer.close();
    for (const char* expected : {"pin", "g", ""})
        EXPECT_EQ(run(channel->receive(3)), expected);

    UnixSocketChannel missing(folder / "missing");
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(run(missing.connect(1)), FileError);
}

TEST_F(Sockets, OneReceiveTakesAllThatHasArrived) {
    FileDescriptor peer = connect();
    writeAll(peer, std::string(150'000, 'r'), "peer");
    EXPECT_EQ(run(channel->receive(mebibyte)).size(), 150'000);
}

TEST_F(Sockets, AFailedSendLeavesWhatHasArrived) {
    FileDescriptor peer = connect();
    writeAll(peer, "last words", "peer");
    peer.close();
    EXPECT_THROW(run(channel->send("x", 1)), FileError);
    EXPECT_EQ(run(channel->receive(100)), "last words");
    channel->close();

    // Nor does a send before the connection is ready.
    std::vector<FileDescriptor> waiting;
    sockaddr_un address{.sun_family = AF_UNIX};
    std::ranges::copy((folder / "socket").native(), address.sun_path);
    for (;;) {
        FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
        if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            break;
        waiting.push_back(std::move(client));
    }
    const auto connecting = begin(channel->connect(30));
    EXPECT_THROW(run(channel->send("x", 1)), FileError);
    for (std::size_t count = 0; count < waiting.size(); ++count)
        FileDescriptor(::accept(listener.get(), nullptr, nullptr));
    loop.advance(1s);
    finish(connecting);
    run(channel->send("x", 1));
}

TEST_F(Sockets, NoWaitLastsForEver) {
    FileDescriptor deaf = connect();
    const auto sending = begin(channel->send(std::string(8 * mebibyte, 'x'), 2));
    loop.advance(2s);
    EXPECT_EQ(failureOf([&] { finish(sending); }), "The endpoint send timed out");
    EXPECT_EQ(failure(channel->send("x", 1)), "The endpoint was cancelled");

    channel->close();
    const FileDescriptor silent = connect();
    const auto cancelled = begin(channel->receive(1));
    scope.cancelAll();
    EXPECT_THROW(finish(cancelled), CancellationError);

    const auto orphaned = begin(channel->receive(1));
    channel.reset();
    EXPECT_EQ(failureOf([&] { finish(orphaned); }), "The endpoint was cancelled");
    char byte = 0;
    EXPECT_EQ(::read(silent.get(), &byte, 1), 0);
}

} // namespace
} // namespace velk::test
