#pragma once

#include "base/bounded_queue.hpp"
#include "connectivity/relay/session/answered_hellos.hpp"
#include "connectivity/relay/session/frame_sender.hpp"
#include "connectivity/relay/session/handshake.hpp"
#include "connectivity/relay/session/packet_cipher.hpp"
#include "connectivity/relay/session/reassembly_store.hpp"
#include "platform/byte_transport.hpp"

namespace velk {

/// The end-to-end encrypted session inside one relayed connection. It trusts only the holder of the pairing
/// credential, and anything unexpected ends it. A send completes when the peer has the whole frame. Callbacks
/// come on a later turn of the loop.
class RemoteEncryptedByteTransport final : public ControllerByteTransport {
public:
    using RelaySend = std::function<void(Bytes)>;

    /// Throws `invalidCredential`.
    RemoteEncryptedByteTransport(EventLoop& loop, RemoteReassemblyStore& store,
                                 RemoteAnsweredHellos& answered, RemoteSessionIdentity identity,
                                 ByteView credential, RelaySend relaySend);
    ~RemoteEncryptedByteTransport() override;

    void start() override;
    void send(Bytes frame, Completion completion) override;
    void cancel() override;
    std::string authenticatedIdentity() const override;

    /// Takes one binary message from the relay.
    void receiveRelayMessage(Bytes message);

    /// The states again, for the relay connection: at once, and also when the session is destroyed.
    std::function<void(const TransportState&)> onSessionStateChange;

private:
    void handleRelayMessage(ByteView message);
    void handleHandshake(const RemoteHandshakeMessage& message);
    void sendHandshake(const RemoteHandshakeMessage& message);
    void handleSessionMessage(RemoteSessionMessage message);
    void acceptChunk(const RemoteChunk& chunk);
    void sealAndSend(const RemoteSessionMessage& message);

    void fail(const std::exception_ptr& error);
    void end(const std::exception_ptr& error, TransportState state);
    void announce(TransportState state);

    EventLoop& loop_;
    RemoteReassemblyStore& store_;
    RemoteAnsweredHellos& answered_;
    RemoteSessionIdentity identity_;
    RelaySend relaySend_;
    RemoteHandshake handshake_;
    std::optional<RemotePacketCipher> cipher_;
    RemoteFrameSender sender_;
    /// Desktop View frames are not worth resuming, so they end with the session.
    RemoteReassemblies previewFrames_;
    /// Nothing is acknowledged before there is someone to deliver it to.
    BoundedQueue<Bytes> heldUntilStart_;
    bool isStarted_ = false;
    bool hasEnded_ = false;
    Lifetime lifetime_;
};

} // namespace velk
