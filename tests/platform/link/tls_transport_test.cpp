#include "platform/linux/network/tls_transport.hpp"
#include "support/loops.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <csignal>

namespace velk::test {
namespace {

using Keys = std::vector<PreSharedKey>;

TEST(TLSTransport, AKeyMustLastUntilItsHandshakeEnds) {
    std::signal(SIGPIPE, SIG_IGN);
    RealLoop loop;
    const Keys offered{{{1, 2, 3}, "device:anna"}};
    const std::pair<Keys, std::string> cases[] = {
        {offered, "device:anna"}, {{}, ""}, {{{{4, 5, 6}, "device:anna"}}, ""}};

    for (const auto& [later, identity] : cases) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        Keys accepted = offered;
        TLSTransport host(loop, FileDescriptor(ends[0]), TLSTransport::Role::server,
                          [&] { return std::exchange(accepted, later); });
        TLSTransport phone(loop, FileDescriptor(ends[1]), TLSTransport::Role::client,
                           [&] { return offered; });
        bool hasEnded = false;
        host.onStateChange = [&](const TransportState&) { hasEnded = true; };
        host.start();
        phone.start();
        ASSERT_TRUE(loop.runUntil([&] { return hasEnded; }));
        EXPECT_EQ(host.authenticatedIdentity(), identity);
    }
}

} // namespace
} // namespace velk::test
