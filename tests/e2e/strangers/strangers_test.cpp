#include "support/e2e/private_network.hpp"
#include "support/e2e/running_host.hpp"
#include "support/viewer/viewer.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace velk::test {
namespace {

/// A TCP connection to the host that says nothing.
FileDescriptor dial(std::uint16_t port) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address{
        .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw FileError("connect to", fmt::format("port {}", port));
    return socket;
}

/// The host has not hung up on it.
bool isHeld(const FileDescriptor& socket) {
    pollfd entry{.fd = socket.get(), .events = POLLRDHUP};
    return ::poll(&entry, 1, 0) == 0;
}

/// Everyone on the network may dial the host, in a network of the test's own.
struct Strangers : testing::Test {
    static void SetUpTestSuite() { enterPrivateNetwork(); }

    std::string wrongCode() const { return host.code() == "000000" ? "000001" : "000000"; }

    RealLoop loop;
    RunningHost host{loop};
};

TEST_F(Strangers, AFloodKeepsNeitherAControllerNorAPairingPhoneOutAndEndsByItself) {
    host.start();
    const auto anna = host.pair({.id = "anna"});
    host.generateCode();
    const std::uint16_t port = host.controlPort();
    const std::size_t before = host.usage().descriptorCount();

    // Those that hang up at once come first, so that the host keeps the newest of the silent ones.
    for (int count = 0; count < 40; ++count)
        dial(port);
    std::vector<FileDescriptor> silent;
    for (int count = 0; count < 400; ++count)
        silent.push_back(dial(port));

    EXPECT_NO_THROW(anna->sync());
    EXPECT_NO_THROW(host.pair({.id = "ben"})->disconnect());
    // Strangers still wait for their handshakes' time to run out, so it got in beside them.
    EXPECT_GT(std::ranges::count_if(silent, isHeld), 0);
    EXPECT_NO_THROW(anna->sync());

    // The strangers are still there, saying nothing.
    EXPECT_TRUE(loop.runUntil([&] { return host.usage().descriptorCount() <= before; }, 30s))
        << host.usage().descriptorCount() << " descriptors, " << before << " before";
    EXPECT_NO_THROW(anna->sync());
}

TEST_F(Strangers, AFloodOnDesktopViewHoldsFewDescriptorsAndKeepsNoViewerOut) {
    host.start();
    const auto phone = host.pair();
    ASSERT_TRUE(loop.runUntil([&] { return host.mediaPort() != 0; }));
    const std::size_t before = host.usage().descriptorCount();

    std::vector<FileDescriptor> silent;
    for (int count = 0; count < 400; ++count)
        silent.push_back(dial(host.mediaPort()));
    // Well within their handshakes' time, so only the cap can have closed any.
    loop.runFor(3s);
    EXPECT_LE(host.usage().descriptorCount(), before + 40) << before << " descriptors before";

    Viewer viewer(loop, connectTLS(loop, host.mediaPort(), ControllerIdentity{}.key()),
                  Viewer::requestGrant(*phone, DesktopPreviewCodec::jpeg));
    EXPECT_TRUE(loop.runUntil([&] { return viewer.frameCount() > 0; }));

    // Those that the cap spared have their handshakes' time, and no more.
    EXPECT_TRUE(loop.runUntil([&] { return std::ranges::none_of(silent, isHeld); }, 30s));
    const std::size_t watched = viewer.frameCount();
    EXPECT_TRUE(loop.runUntil([&] { return viewer.frameCount() > watched; }));
}

TEST_F(Strangers, OnlyWrongCodesClosePairing) {
    host.start();
    const std::string code = host.code().value();
    const ControllerIdentity forgotten{.id = "forgotten"};
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_FALSE(host.open(forgotten.key())->awaitReady());
    EXPECT_TRUE(host.open(pairingKey(code))->awaitReady());
    EXPECT_EQ(host.code(), code);

    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_FALSE(host.open(pairingKey(wrongCode()))->awaitReady());
    host.awaitLine("pairing closed");
}

} // namespace
} // namespace velk::test
