#include "platform/linux/network/network_path.hpp"
#include "platform/linux/network/tls_transport.hpp"
#include "support/loops.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <csignal>
#include <list>

namespace velk::test {
namespace {

using Keys = std::vector<PreSharedKey>;

struct Ends {
    Ends() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        host = FileDescriptor(ends[0]);
        phone = FileDescriptor(ends[1]);
    }

    FileDescriptor host;
    FileDescriptor phone;
};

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

TEST(TLSTransport, AWrongKeyIsToldFromAStrangeOne) {
    std::signal(SIGPIPE, SIG_IGN);
    ManualLoop loop;
    const Keys accepted{{{1, 2, 3}, "pair"}, {{4, 5, 6}, "device:anna"}};
    // What the phone offers, and which identity the host refuses.
    const std::pair<PreSharedKey, std::string> cases[] = {
        {PreSharedKey{{9, 9, 9}, "pair"}, "pair"},
        {PreSharedKey{{9, 9, 9}, "device:anna"}, "device:anna"},
        {PreSharedKey{{1, 2, 3}, "device:ben"}, ""}};

    for (const auto& [offered, refused] : cases) {
        Ends ends;
        TLSTransport host(loop, std::move(ends.host), TLSTransport::Role::server, [&] { return accepted; });
        TLSTransport phone(loop, std::move(ends.phone), TLSTransport::Role::client,
                           [key = offered] { return Keys{key}; });
        std::optional<TransportState> ended;
        host.onStateChange = [&](const TransportState& state) { ended = state; };
        host.start();
        phone.start();

        ASSERT_TRUE(loop.waitUntil([&] { return ended.has_value(); }));
        EXPECT_EQ(ended->phase, TransportState::Phase::failed);
        EXPECT_EQ(ended->refusedIdentity, refused) << offered.identity;
    }
}

/// As the pairing controller counts: wrong guesses and guesses being tested share the limit.
class Budget final : public PreSharedKeyBudget {
public:
    static constexpr int limit = 5;

    bool take() override {
        if (failed + inFlight >= limit)
            return false;
        ++inFlight;
        return true;
    }
    void settle(bool isRefuted) override {
        --inFlight;
        failed += isRefuted ? 1 : 0;
    }

    int inFlight = 0;
    int failed = 0;
};

/// A stranger's client that names an identity and sends its key exchange, but holds back the records that
/// prove the key until told.
class StalledClient {
public:
    StalledClient(ManualLoop& loop, FileDescriptor socket, std::string identity)
        : socket_(std::move(socket)), identity_(std::move(identity)) {
        SSL_set_bio(tls_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_app_data(tls_.get(), this);
        SSL_set_psk_client_callback(tls_.get(), offer);
        SSL_set_connect_state(tls_.get());
        SSL_do_handshake(tls_.get());
        sendWritten(SIZE_MAX);
        // The client's second flight is written once the host's whole first one has arrived.
        EXPECT_TRUE(loop.waitUntil([&] {
            std::array<char, 4096> buffer;
            for (ssize_t count; (count = ::read(socket_.get(), buffer.data(), buffer.size())) > 0;)
                BIO_write(SSL_get_rbio(tls_.get()), buffer.data(), static_cast<int>(count));
            SSL_do_handshake(tls_.get());
            return BIO_ctrl_pending(SSL_get_wbio(tls_.get())) > 0;
        }));
        // Only the record that names the key: the one that proves it stays behind.
        sendWritten(recordBytes());
    }

    void sendRest() { sendWritten(SIZE_MAX); }

private:
    static unsigned offer(SSL* tls, const char*, char* identity, unsigned, unsigned char* key, unsigned) {
        const auto& client = *static_cast<StalledClient*>(SSL_get_app_data(tls));
        *std::ranges::copy(client.identity_, identity).out = '\0';
        key[0] = 9;
        return 1;
    }

    std::size_t recordBytes() const {
        char* data = nullptr;
        const long pending = BIO_get_mem_data(SSL_get_wbio(tls_.get()), &data);
        EXPECT_GE(pending, 5);
        return 5 + ((static_cast<std::uint8_t>(data[3]) << 8) | static_cast<std::uint8_t>(data[4]));
    }

    void sendWritten(std::size_t most) {
        std::vector<char> bytes(std::min<std::size_t>(BIO_ctrl_pending(SSL_get_wbio(tls_.get())), most));
        BIO_read(SSL_get_wbio(tls_.get()), bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(::write(socket_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    FileDescriptor socket_;
    std::string identity_;
    std::unique_ptr<SSL, void (*)(SSL*)> tls_{SSL_new(context()), SSL_free};

    static SSL_CTX* context() {
        static SSL_CTX* const made = [] {
            SSL_CTX* made = SSL_CTX_new(TLS_client_method());
            SSL_CTX_set_max_proto_version(made, TLS1_2_VERSION);
            SSL_CTX_set_cipher_list(made, "PSK-AES128-GCM-SHA256");
            return made;
        }();
        return made;
    }
};

TEST(TLSTransport, OnlyAHandshakeThatSentItsProofHoldsATryAtAKey) {
    std::signal(SIGPIPE, SIG_IGN);
    for (int stalledCount = 0; stalledCount <= Budget::limit; ++stalledCount) {
        SCOPED_TRACE(stalledCount);
        ManualLoop loop;
        const auto budget = std::make_shared<Budget>();
        const Keys accepted{{{1, 2, 3}, "pair", budget}};
        const auto keys = [&] { return accepted; };
        std::vector<std::unique_ptr<TLSTransport>> hosts;
        std::vector<std::optional<TransportState>> ended(stalledCount + 1);
        std::list<StalledClient> strangers;
        for (int index = 0; index <= stalledCount; ++index) {
            Ends ends;
            hosts.push_back(
                std::make_unique<TLSTransport>(loop, std::move(ends.host), TLSTransport::Role::server, keys));
            hosts.back()->onStateChange = [&ended, index](const TransportState& state) {
                ended[index] = state;
            };
            hosts.back()->start();
            if (index < stalledCount) {
                strangers.emplace_back(loop, std::move(ends.phone), "pair");
                loop.drain();
                continue;
            }
            TLSTransport phone(loop, std::move(ends.phone), TLSTransport::Role::client,
                               [] { return Keys{{{1, 2, 3}, "pair"}}; });
            phone.start();
            ASSERT_TRUE(loop.waitUntil([&] { return ended[index].has_value(); }));
            EXPECT_EQ(ended[index], TransportState::ready());
            EXPECT_EQ(hosts.back()->authenticatedIdentity(), "pair");
        }
        EXPECT_EQ(budget->inFlight, 1);
        // A stalled guess that goes on is still tested, and counted as wrong.
        if (!strangers.empty()) {
            strangers.front().sendRest();
            ASSERT_TRUE(loop.waitUntil([&] { return ended.front().has_value(); }));
            EXPECT_EQ(ended.front()->refusedIdentity, "pair");
            EXPECT_EQ(budget->failed, 1);
        }
    }
}

TEST(TLSTransport, AFinishedHandshakeHasNoTimeLimit) {
    ManualLoop loop;
    const Keys keys{{{1, 2, 3}, "device:anna"}};
    Ends ends;
    TLSTransport host(loop, std::move(ends.host), TLSTransport::Role::server, [&] { return keys; });
    TLSTransport phone(loop, std::move(ends.phone), TLSTransport::Role::client, [&] { return keys; });
    std::vector<TransportState> states;
    host.onStateChange = [&](const TransportState& state) { states.push_back(state); };
    host.start();
    phone.start();
    ASSERT_TRUE(loop.waitUntil([&] { return !states.empty(); }));
    loop.advance(1h);
    EXPECT_EQ(states, std::vector{TransportState::ready()});
}

TEST(TLSTransport, APeerThatTakesNothingWhileTooMuchWaitsIsFailedAndOneThatReadsIsNot) {
    std::signal(SIGPIPE, SIG_IGN);
    constexpr std::size_t chunk = 1024 * 1024;
    for (const bool isReading : {false, true}) {
        SCOPED_TRACE(isReading);
        // The phone has a loop of its own, which turns only while it reads.
        ManualLoop loop;
        ManualLoop phoneLoop;
        const Keys keys{{{1, 2, 3}, "device:anna"}};
        Ends ends;
        TLSTransport host(loop, std::move(ends.host), TLSTransport::Role::server, [&] { return keys; });
        TLSTransport phone(phoneLoop, std::move(ends.phone), TLSTransport::Role::client,
                           [&] { return keys; });
        std::vector<TransportState> states;
        std::size_t received = 0;
        host.onStateChange = [&](const TransportState& state) { states.push_back(state); };
        phone.onReceive = [&](ByteView bytes) { received += bytes.size(); };
        host.start();
        phone.start();
        ASSERT_TRUE(loop.waitUntil([&] {
            phoneLoop.drain();
            return !states.empty();
        }));
        ASSERT_EQ(states.back(), TransportState::ready());

        // As a large state queued several times in one turn.
        std::vector<std::optional<std::string>> outcomes;
        const std::size_t queued = 2 * TLSLimits::maximumUnsentBytes;
        for (std::size_t sent = 0; sent < queued; sent += chunk)
            host.send(Bytes(chunk), [&](const auto& failure) { outcomes.push_back(failure); });
        loop.drain();
        EXPECT_EQ(states.size(), 1U);
        if (isReading) {
            ASSERT_TRUE(loop.waitUntil([&] {
                phoneLoop.drain();
                return received == queued;
            }));
            EXPECT_EQ(outcomes, std::vector<std::optional<std::string>>(queued / chunk));
        } else {
            loop.advance(TLSLimits::unreadPatience - 1ms);
            EXPECT_EQ(states.size(), 1U);
            loop.advance(1ms);
            EXPECT_EQ(states.back(), TransportState::failed(TLSTransport::unreadText));
            EXPECT_TRUE(contains(outcomes, std::optional<std::string>(TLSTransport::unreadText)));
        }
        loop.drain();
    }
}

TEST(TLSTransport, ANewerSendTakesThePlaceOfAnOlderOneUnderItsKeyThatHasNotBegun) {
    std::signal(SIGPIPE, SIG_IGN);
    ManualLoop loop;
    ManualLoop phoneLoop;
    const Keys keys{{{1, 2, 3}, "device:anna"}};
    Ends ends;
    TLSTransport host(loop, std::move(ends.host), TLSTransport::Role::server, [&] { return keys; });
    TLSTransport phone(phoneLoop, std::move(ends.phone), TLSTransport::Role::client, [&] { return keys; });
    bool isReady = false;
    Bytes received;
    host.onStateChange = [&](const TransportState& state) { isReady = state == TransportState::ready(); };
    phone.onReceive = [&](ByteView bytes) { received.insert(received.end(), bytes.begin(), bytes.end()); };
    host.start();
    phone.start();
    ASSERT_TRUE(loop.waitUntil([&] {
        phoneLoop.drain();
        return isReady;
    }));

    // The first is under way while the phone is not reading, so it stays whole.
    const Bytes under = Bytes(8 * 1024 * 1024, 1);
    std::vector<std::optional<std::string>> outcomes;
    const auto note = [&](const auto& failure) { outcomes.push_back(failure); };
    host.sendReplacing("state anna", under, note);
    loop.drain();
    host.sendReplacing("state anna", Bytes(4, 2), note);
    host.sendReplacing("state ben", Bytes(4, 3), note);
    host.sendReplacing("state anna", Bytes(4, 4), note);
    host.send(Bytes(4, 5), note);

    Bytes expected = under;
    for (const std::uint8_t fill : {4, 3, 5})
        expected.insert(expected.end(), 4, fill);
    ASSERT_TRUE(loop.waitUntil([&] {
        phoneLoop.drain();
        return received.size() >= expected.size() && outcomes.size() == 5;
    }));
    EXPECT_EQ(received, expected);
    EXPECT_EQ(outcomes, std::vector<std::optional<std::string>>(5));
}

// Waiting rooms share their places out by it.
TEST(TLSTransport, TellsThePeersAddressWithoutItsPort) {
    ManualLoop loop;
    const FileDescriptor listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{
        .sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const FileDescriptor phone(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(::connect(phone.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    TLSTransport host(loop, FileDescriptor(::accept(listener.get(), nullptr, nullptr)),
                      TLSTransport::Role::server, [] { return Keys{}; });
    EXPECT_EQ(host.peerAddress(), "127.0.0.1");
    Ends ends;
    EXPECT_EQ(TLSTransport(loop, std::move(ends.host), TLSTransport::Role::server, [] { return Keys{}; })
                  .peerAddress(),
              "");
}

TEST(NetworkPath, IsTheInterfaceOfTheLocalAddress) {
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    FileDescriptor phone(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(phone.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    const FileDescriptor accepted(::accept(listener.get(), nullptr, nullptr));

    using enum NetworkPath::InterfaceType;
    EXPECT_EQ(localNetworkPath(accepted.get()), (NetworkPath{{loopback}, {loopback}}));
    EXPECT_EQ(localNetworkPath(Ends().host.get()), std::nullopt);
}

} // namespace
} // namespace velk::test
