#include "base/codec.hpp"
#include "connectivity/relay/session/encrypted_transport.hpp"
#include "support/expectations.hpp"
#include "support/locations.hpp"
#include "support/loops.hpp"
#include "wire/limits.hpp"

#include <gmock/gmock.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>

namespace velk {
namespace {

using testing::ElementsAre;
using Role = ControllerRemoteRole;
using Channel = ControllerRemoteChannel;
constexpr std::size_t chunkSize = ControllerRemoteProtocol::chunkSize;

/// Two ends, with the test as the relay between them.
struct RelaySession : testing::Test {
    struct End {
        std::deque<Bytes> outbox;
        std::vector<Bytes> frames;
        std::string failure;
        std::unique_ptr<RemoteEncryptedByteTransport> transport;

        Bytes take() {
            const Bytes message = outbox.at(0);
            outbox.pop_front();
            return message;
        }
    };

    test::ScratchFolder folder;
    test::ManualLoop loop;
    RemoteReassemblyStore store{loop, folder.path()};
    RemoteAnsweredHellos answered;
    std::vector<std::string> outcomes;
    End phone;
    End host;

    void open(End& end, Role role, Channel channel = Channel::control, Bytes credential = Bytes(32, 7)) {
        end = {};
        end.transport = std::make_unique<RemoteEncryptedByteTransport>(
            loop, store, answered, RemoteSessionIdentity{role, "host", "phone", "c1", channel}, credential,
            [&end](Bytes message) { end.outbox.push_back(std::move(message)); });
        end.transport->onReceive = [&end](ByteView frame) {
            end.frames.emplace_back(frame.begin(), frame.end());
        };
        end.transport->onStateChange = [&end](const TransportState& state) { end.failure = state.reason; };
    }

    void begin(Channel channel = Channel::control) {
        open(phone, Role::controller, channel);
        open(host, Role::host, channel);
        phone.transport->start();
        host.transport->start();
    }

    /// Forwards at most this many of the phone's messages, and all of the host's. Returns how many it did.
    int forward(int limit = 100'000) {
        int count = 0;
        for (loop.drain(); count < limit && !phone.outbox.empty(); ++count, loop.drain()) {
            host.transport->receiveRelayMessage(phone.take());
            while (!host.outbox.empty())
                phone.transport->receiveRelayMessage(host.take());
        }
        return count;
    }

    void send(Bytes frame) {
        phone.transport->send(std::move(frame),
                              [this](const auto& failure) { outcomes.push_back(failure.value_or("sent")); });
    }
};

TEST_F(RelaySession, FramesOfEverySizeArriveWholeAndInOrderWithinTheWindow) {
    begin();
    const std::vector frames{randomBytes(20 * chunkSize + 1), Bytes{}, randomBytes(chunkSize),
                             randomBytes(chunkSize + 1)};
    for (const Bytes& frame : frames)
        send(frame);
    send(frames[0]);
    forward(1);
    EXPECT_EQ(phone.outbox.size(), 8U);

    EXPECT_EQ(forward(), 21 + 1 + 1 + 2);
    EXPECT_TRUE(host.frames == frames);
    EXPECT_EQ(outcomes, std::vector<std::string>(5, "sent"))
        << "identical frames share a transfer, and both complete";
    EXPECT_EQ(host.transport->authenticatedIdentity(), "device:phone");
}

TEST_F(RelaySession, AnInterruptedFrameResumesAndIsDeliveredOnce) {
    const Bytes frame = randomBytes(40 * chunkSize);
    const auto attempt = [&](int limit) {
        begin();
        send(frame);
        return forward(limit) - 1;
    };
    attempt(31);
    EXPECT_TRUE(is_empty(folder.path())) << "the plaintext has no name on disk";
    EXPECT_EQ(attempt(100), 8 + 10);
    EXPECT_TRUE(host.frames == std::vector<Bytes>{frame});
    attempt(100);
    EXPECT_TRUE(host.frames.empty());
    EXPECT_THAT(outcomes, ElementsAre("Remote connection is unavailable", "sent", "sent"));

    loop.advance(76s);
    EXPECT_EQ(loop.pendingTimers(), 0U);
    EXPECT_EQ(attempt(100), 40);
}

TEST_F(RelaySession, EachKindOfInterferenceHasItsOwnError) {
    const auto packet = [&] {
        forward();
        send(randomBytes(10));
        return phone.take();
    };
    const auto toHost = [&](const Bytes& message) { host.transport->receiveRelayMessage(message); };
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] {
             const Bytes replayed = packet();
             toHost(replayed);
             toHost(replayed);
         },
         "Remote frame was replayed or reordered"},
        {[&] {
             packet();
             toHost(packet());
         },
         "Remote frame was replayed or reordered"},
        {[&] {
             Bytes tampered = packet();
             tampered[30] ^= 1;
             toHost(tampered);
         },
         "Remote frame could not be decrypted"},
        {[&] {
             loop.advance(60'001ms);
             forward();
         },
         "Remote handshake expired"},
        {[&] {
             open(phone, Role::controller, Channel::control, Bytes(32, 8));
             phone.transport->start();
             forward();
         },
         "Remote authentication failed"},
        {[&] {
             open(phone, Role::controller, Channel::desktopPreview);
             phone.transport->start();
             forward();
         },
         "Remote authentication failed"},
        {[&] {
             forward();
             toHost(Bytes(ControllerRemoteProtocol::maximumMessageSize + 1, 2));
         },
         "Remote frame is too large"},
        {[&] {
             forward();
             toHost(Bytes(ControllerRemoteProtocol::maximumMessageSize, 2));
         },
         "Remote frame was replayed or reordered"},
        {[&] { toHost(Bytes(40, 2)); }, "Remote handshake is invalid"},
        {[&] { toHost({}); }, "Remote handshake is invalid"},
    };
    for (const auto& [interfere, sentence] : cases) {
        begin();
        interfere();
        loop.drain();
        EXPECT_EQ(host.failure, sentence);
    }
}

TEST_F(RelaySession, AReplayedAnswerCannotResetTheNonces) {
    begin();
    host.transport->receiveRelayMessage(phone.take());
    const Bytes answer = host.take();
    phone.transport->receiveRelayMessage(answer);
    phone.transport->receiveRelayMessage(answer);
    loop.drain();
    EXPECT_EQ(phone.failure, "Remote handshake is invalid");
}

TEST_F(RelaySession, AReplayedHelloIsAnsweredOnce) {
    begin();
    const Bytes hello = phone.take();
    for (int copy = 0; copy < 3; ++copy)
        host.transport->receiveRelayMessage(hello);
    loop.drain();
    ASSERT_EQ(host.outbox.size(), 1U);
    phone.transport->receiveRelayMessage(host.take());
    send({1});
    forward();
    EXPECT_THAT(host.frames, ElementsAre(Bytes{1}));
    EXPECT_THAT(outcomes, ElementsAre("sent"));

    // A controller that begins again is answered, with keys of its own.
    open(phone, Role::controller);
    phone.transport->start();
    send({2});
    forward();
    EXPECT_THAT(host.frames, ElementsAre(Bytes{1}, Bytes{2}));
}

TEST_F(RelaySession, NothingIsAnsweredBeforeTheOwnerHasStarted) {
    open(phone, Role::controller);
    open(host, Role::host);
    phone.transport->start();
    send({1});
    forward();
    EXPECT_TRUE(outcomes.empty());

    host.transport->start();
    phone.transport->receiveRelayMessage(host.take());
    forward();
    EXPECT_THAT(host.frames, ElementsAre(Bytes{1}));
}

TEST_F(RelaySession, LimitsRefuseOneFrameButAStallEndsTheSession) {
    using namespace ControllerRemoteProtocol;
    begin(Channel::desktopPreview);
    forward();
    send(Bytes(maximumFrameSize(Channel::desktopPreview) + 1));
    for (std::size_t frame = 0; frame <= maximumPendingFrames; ++frame)
        send(randomBytes(8));
    loop.advance(59s);
    EXPECT_THAT(outcomes, ElementsAre("Remote frame is too large", "Remote transfer limit reached"));
    forward(1);
    loop.advance(59s);
    EXPECT_EQ(phone.failure, "");
    loop.advance(1s);
    EXPECT_EQ(phone.failure, "Remote connection is unavailable");
    EXPECT_EQ(outcomes.size(), maximumPendingFrames + 2);
}

TEST_F(RelaySession, EveryFrameTheWireAllowsCrossesTheControlChannelEitherWay) {
    using ControllerWireLimits::maximumFrameBytes;
    begin();
    forward();
    const Bytes largest = randomBytes(maximumFrameBytes);
    EXPECT_EQ(ControllerRemoteProtocol::chunkCount(largest.size()), 683);
    send(Bytes(maximumFrameBytes + 1));
    send(largest);
    EXPECT_EQ(forward(), 683);
    EXPECT_TRUE(host.frames == std::vector<Bytes>{largest});
    EXPECT_THAT(outcomes, ElementsAre("Remote frame is too large", "sent"));

    host.transport->send(largest,
                         [this](const auto& failure) { outcomes.push_back(failure.value_or("sent")); });
    loop.drain();
    while (!host.outbox.empty())
        phone.transport->receiveRelayMessage(host.take());
    forward();
    EXPECT_TRUE(phone.frames == std::vector<Bytes>{largest});
    EXPECT_EQ(outcomes.back(), "sent");
}

TEST_F(RelaySession, WaitingFramesMayFillTheirBoundOfBytesExactly) {
    using namespace ControllerRemoteProtocol;
    begin(Channel::desktopPreview);
    const std::size_t largest = maximumFrameSize(Channel::desktopPreview);
    // Each different, or the sender would send one for all.
    const auto frameOf = [](std::size_t size, std::uint32_t number) {
        Bytes frame(size, 0);
        std::memcpy(frame.data(), &number, sizeof number);
        return frame;
    };
    std::size_t queued = 0;
    for (std::uint32_t number = 0; queued + largest <= maximumPendingBytes; ++number, queued += largest)
        send(frameOf(largest, number));
    send(frameOf(maximumPendingBytes - queued, 0xFFFF));
    send(frameOf(8, 0xFFFE));
    loop.drain();
    EXPECT_THAT(outcomes, ElementsAre("Remote transfer limit reached"));
}

TEST(RemoteAnsweredHellos, ForgetTheOldestPastTheBoundAndEachOnceItCouldNoLongerPass) {
    constexpr std::size_t bound = RemoteAnsweredHellos::maximumPerController;
    test::ManualLoop loop;
    RemoteAnsweredHellos answered;
    const RemoteSessionIdentity phone{Role::host, "host", "phone", "c1", Channel::control};
    const RemoteSessionIdentity preview{Role::host, "host", "phone", "c2", Channel::desktopPreview};
    const auto key = [](std::size_t index) {
        Bytes key;
        appendBigEndian(key, std::uint64_t{index});
        key.resize(65);
        return key;
    };
    const Bytes nonce(32, 1);
    const auto contains = [&](const RemoteSessionIdentity& session, std::size_t index) {
        return answered.contains(session, key(index), nonce, loop.now());
    };

    for (std::size_t index = 0; index < bound; ++index)
        answered.remember(phone, key(index), nonce, loop.now());
    EXPECT_TRUE(contains(phone, 0));
    EXPECT_TRUE(contains(phone, bound - 1));
    EXPECT_FALSE(contains(preview, 0)) << "Each channel has hellos of its own";
    answered.remember(phone, key(bound), nonce, loop.now());
    EXPECT_FALSE(contains(phone, 0));
    EXPECT_TRUE(contains(phone, 1));

    loop.advance(RemoteAnsweredHellos::remembered / 2);
    answered.remember(preview, key(0), nonce, loop.now());
    loop.advance(RemoteAnsweredHellos::remembered / 2);
    EXPECT_TRUE(contains(phone, bound));
    loop.advance(1ms);
    EXPECT_FALSE(contains(phone, bound));
    EXPECT_TRUE(contains(preview, 0));
}

TEST(RemoteReassemblies, VerifyBeforeTheyAcknowledgeAndStayBounded) {
    RemoteReassemblies frames("/nonexistent", Channel::desktopPreview);
    const Bytes frame = randomBytes(2 * chunkSize + 5);
    const auto chunk = [&](std::int64_t index, std::uint8_t id = 0) {
        return RemoteChunk{
            {{id}}, index, 3, sha256(frame), toBytes(asText(frame).substr(index * chunkSize, chunkSize))};
    };
    EXPECT_EQ(frames.accept(chunk(2), {}).highestContiguousIndex, -1);
    EXPECT_EQ(frames.accept(chunk(0), {}).highestContiguousIndex, 0);
    EXPECT_TRUE(frames.accept(chunk(1), {}).frame == frame);

    frames.accept(chunk(0, 1), {});
    frames.accept(chunk(1, 1), {});
    frames.accept(chunk(0, 2), {});
    EXPECT_EQ(test::failureOf([&] { frames.accept(chunk(0, 3), {}); }), "Remote transfer limit reached");
    RemoteChunk damaged = chunk(2, 1);
    damaged.bytes[0] ^= 1;
    EXPECT_EQ(test::failureOf([&] { frames.accept(damaged, {}); }),
              "Remote transfer failed integrity verification");
}

TEST(RemoteReassemblies, AChunkThatComesAgainReplacesTheOneBefore) {
    test::ScratchFolder folder;
    const Bytes frame = randomBytes(2 * chunkSize + 5);
    const auto chunk = [&](std::int64_t index) {
        return RemoteChunk{
            {}, index, 3, sha256(frame), toBytes(asText(frame).substr(index * chunkSize, chunkSize))};
    };
    for (const Channel channel : {Channel::control, Channel::desktopPreview}) {
        SCOPED_TRACE(rawValue(channel));
        RemoteReassemblies frames(folder.path(), channel);
        RemoteChunk damaged = chunk(0);
        damaged.bytes[0] ^= 1;
        RemoteChunk longer = chunk(2);
        longer.bytes.push_back(0);
        EXPECT_EQ(frames.accept(damaged, {}).highestContiguousIndex, 0);
        EXPECT_EQ(frames.accept(longer, {}).highestContiguousIndex, 0);
        EXPECT_EQ(frames.accept(chunk(0), {}).highestContiguousIndex, 0) << "and it is acknowledged again";
        EXPECT_EQ(frames.accept(chunk(2), {}).highestContiguousIndex, 0);
        EXPECT_TRUE(frames.accept(chunk(1), {}).frame == frame);
    }
}

TEST(RemoteReassemblies, AShortChunkIsStoredAndTheDigestDecides) {
    test::ScratchFolder folder;
    Bytes frame = randomBytes(2 * chunkSize + 5);
    const auto chunk = [&](std::int64_t index, std::size_t length = chunkSize) {
        return RemoteChunk{
            {}, index, 3, sha256(frame), toBytes(asText(frame).substr(index * chunkSize, length))};
    };
    for (const Channel channel : {Channel::control, Channel::desktopPreview}) {
        SCOPED_TRACE(rawValue(channel));
        RemoteReassemblies frames(folder.path(), channel);
        EXPECT_EQ(frames.accept(chunk(0, 100), {}).highestContiguousIndex, 0);
        EXPECT_EQ(frames.accept(chunk(2), {}).highestContiguousIndex, 0);
        EXPECT_EQ(frames.accept(chunk(0), {}).highestContiguousIndex, 0) << "the full copy replaces it";
        EXPECT_TRUE(frames.accept(chunk(1), {}).frame == frame);
    }

    // What follows a short chunk reads as zeros.
    std::fill(frame.begin() + 100, frame.begin() + chunkSize, 0);
    RemoteReassemblies frames(folder.path(), Channel::control);
    frames.accept(chunk(0, 100), {});
    frames.accept(chunk(1), {});
    EXPECT_TRUE(frames.accept(chunk(2), {}).frame == frame);
}

TEST(RemoteReassemblies, AChunkThatCannotBeWrittenLeavesNoTransferBehind) {
    test::ScratchFolder folder;
    RemoteReassemblies frames(folder.path(), Channel::control);
    const auto chunk = [](std::uint8_t id, std::int64_t index) {
        return RemoteChunk{{{id}}, index, 10, Bytes(32), Bytes(chunkSize, 1)};
    };
    {
        // Writes past this size fail, as on a full disk.
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit saved = limit;
        limit.rlim_cur = chunkSize;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_THROW(frames.accept(chunk(1, 5), {}), FileError);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_TRUE(frames.isEmpty());
    frames.accept(chunk(2, 0), {});
    frames.accept(chunk(3, 0), {});
}

TEST(RemoteReassemblyStore, RemembersTheNewestFinishedFramesOfEachPeer) {
    using ControllerRemoteProtocol::maximumCompletedFramesPerPeer;
    test::ScratchFolder folder;
    test::ManualLoop loop;
    RemoteReassemblyStore store(loop, folder.path());
    const RemoteSessionIdentity anna{Role::host, "host", "anna", "c1", Channel::control};
    const RemoteSessionIdentity ben{Role::host, "host", "ben", "c2", Channel::control};
    const auto frame = [](std::uint32_t number) {
        Bytes bytes(4);
        std::memcpy(bytes.data(), &number, sizeof number);
        UUID id;
        std::memcpy(id.bytes.data(), &number, sizeof number);
        return RemoteChunk{id, 0, 1, sha256(bytes), bytes};
    };
    const auto isDelivered = [&](const RemoteSessionIdentity& peer, std::uint32_t number) {
        return store.accept(peer, frame(number)).frame.has_value();
    };
    ASSERT_TRUE(isDelivered(ben, 0));
    for (std::uint32_t number = 0; number <= maximumCompletedFramesPerPeer; ++number)
        ASSERT_TRUE(isDelivered(anna, number));
    EXPECT_FALSE(isDelivered(anna, 1)) << "the oldest of those still remembered";
    EXPECT_TRUE(isDelivered(anna, 0)) << "one past the bound";
    EXPECT_FALSE(isDelivered(ben, 0)) << "each peer has its own";
}

TEST(RemoteReassemblies, ControlFramesOfAnySizeWaitOnDiskAtBothEnds) {
    const Bytes frame = randomBytes(10);
    RemoteReassemblies received("/nonexistent", Channel::control);
    EXPECT_THAT(test::failureOf([&] { received.accept({{}, 0, 1, sha256(frame), frame}, {}); }),
                testing::StartsWith("Could not create a file in /nonexistent"));

    test::ManualLoop loop;
    std::string outcome;
    RemoteFrameSender sender(loop, "/nonexistent", Channel::control,
                             {.send = [](const auto&) {}, .fail = [](const auto&) {}});
    sender.send(frame, [&](const std::exception_ptr& error) { outcome = describe(error); });
    loop.drain();
    EXPECT_THAT(outcome, testing::StartsWith("Could not create a file in /nonexistent"));
}

} // namespace
} // namespace velk
