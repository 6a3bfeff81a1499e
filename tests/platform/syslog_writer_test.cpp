#include "platform/linux/syslog_writer.hpp"
#include "support/locations.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace velk::test {
namespace {

using testing::MatchesRegex;

/// A log daemon's socket, which reads only when told to.
struct Daemon {
    Daemon() {
        sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
        std::memcpy(address.sun_path, path.data(), path.size());
        EXPECT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }

    std::vector<std::string> readAll() const {
        std::vector<std::string> lines;
        std::array<char, 4096> datagram{};
        for (ssize_t size; (size = ::recv(socket.get(), datagram.data(), datagram.size(), MSG_DONTWAIT)) > 0;)
            lines.emplace_back(datagram.data(), static_cast<std::size_t>(size));
        return lines;
    }

    ScratchFolder folder;
    const std::string path = (folder.path() / "log").native();
    FileDescriptor socket{::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
};

TEST(SyslogWriter, NeverWaitsForADaemonThatIsNotReadingAndSaysWhatItDropped) {
    Daemon daemon;
    SyslogWriter writer("com.example.host", daemon.path);
    // Far more than a datagram queue holds; a send that waited would wait here for ever.
    constexpr std::size_t lines = 10'000;
    for (std::size_t line = 0; line < lines; ++line)
        writer.write(SystemLog::Level::info, "app", fmt::format("line {}", line));
    const std::size_t dropped = writer.droppedCount();
    ASSERT_GT(dropped, 0U);

    std::vector<std::string> received = daemon.readAll();
    EXPECT_EQ(received.size() + dropped, lines);
    EXPECT_THAT(received.at(0),
                MatchesRegex(fmt::format("<14>[A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]+ com.example.host\\[{}\\]: "
                                         "\\[app\\] line 0",
                                         ::getpid())));
    writer.write(SystemLog::Level::error, "app", "after");
    received = daemon.readAll();
    ASSERT_EQ(received.size(), 2U);
    EXPECT_THAT(received[0], testing::EndsWith(fmt::format(
                                 "[log] {} lines were dropped: the log was not reading", dropped)));
    EXPECT_THAT(received[1], testing::AllOf(testing::StartsWith("<11>"), testing::EndsWith("[app] after")));
    EXPECT_EQ(writer.droppedCount(), 0U);
}

} // namespace
} // namespace velk::test
