#pragma once

#include "base/bounded_queue.hpp"
#include "base/event_loop.hpp"
#include "base/files.hpp"
#include "platform/limits.hpp"
#include "platform/local_network.hpp"

#include <map>

struct ssl_st;

namespace velk {

/// One end of a TLS-PSK connection, over a non-blocking TCP socket. A handshake takes as long as the peer
/// likes: the owner decides how long it may.
class TLSTransport final : public ControllerByteTransport {
public:
    /// A client offers the first of its keys.
    enum class Role { server, client };

    static constexpr char unreadText[] = "The peer is not reading what is sent to it";

    /// Throws `Error`.
    TLSTransport(EventLoop& loop, FileDescriptor socket, Role role, PreSharedKeySource keys);
    ~TLSTransport() override;

    void start() override;
    void send(Bytes bytes, Completion completion) override;
    void sendReplacing(const std::string& key, Bytes bytes, Completion completion) override;
    void cancel() override;
    std::string authenticatedIdentity() const override { return phase_ == Phase::open ? key_.identity : ""; }
    /// Of its local address, until it is closed.
    std::optional<NetworkPath> path() const override;
    std::string peerAddress() const override { return peerAddress_; }
    void endKeyTry() override { settleTry(false); }

private:
    enum class Phase { handshake, open, closed };

    struct Write {
        Bytes bytes;
        std::size_t written = 0;
        Completion completion;
        std::string key;

        static std::size_t unsent(const Write& write) { return write.bytes.size() - write.written; }
    };
    /// Each frame has at least its length prefix, so the bytes bound the count.
    static constexpr QueueBounds writeBounds{.count = TLSLimits::mostUnsentBytes,
                                             .bytes = TLSLimits::mostUnsentBytes};

    static unsigned findKey(ssl_st* tls, const char* identity, unsigned char* key, unsigned capacity);
    static unsigned offerKey(ssl_st* tls, const char* hint, char* identity, unsigned identityCapacity,
                             unsigned char* key, unsigned capacity);

    void queue(Write write);
    std::deque<Write> takeAllWrites();
    void proceed();
    void shakeHands();
    bool isKeyCurrent() const;
    void read();
    void write();
    /// Over `maximumUnsentBytes`, the peer has `unreadPatience` to take something.
    void judgeProgress();
    /// After an operation that made no progress: waits for the socket, or ends the connection.
    void stall(int result);
    void close(TransportState state);
    void complete(Completion completion, std::optional<std::string> failure);
    /// Ends this handshake's try at a budgeted key.
    void settleTry(bool isRefuted);

    EventLoop& loop_;
    FileDescriptor socket_;
    PreSharedKeySource keys_;
    std::string peerAddress_;
    std::unique_ptr<ssl_st, void (*)(ssl_st*)> tls_;
    Phase phase_ = Phase::handshake;
    PreSharedKey key_;
    /// Whose try this connection holds: until its handshake refutes the key, until what the key was proved
    /// for is decided, or until it closes. Were it given back with the proof, wrong guesses that end later
    /// could use up the budget before a right one is heard.
    std::shared_ptr<PreSharedKeyBudget> try_;
    /// The budget of the key the peer named, tried again at each step of its handshake.
    std::shared_ptr<PreSharedKeyBudget> budget_;
    BoundedQueue<Write> writes_{writeBounds, &Write::unsent};
    /// Writes ever queued, and ever taken off the queue: the one numbered n is at n − taken.
    std::uint64_t writesQueued_ = 0;
    std::uint64_t writesTaken_ = 0;
    /// The number of the newest write queued under each key, so that replacing it needs no search.
    std::map<std::string, std::uint64_t> keyedWrites_;
    Timer unreadDeadline_;
    Subscription readable_;
    Subscription writable_;
    Lifetime lifetime_;
};

} // namespace velk
