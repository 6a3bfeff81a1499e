#include "connectivity/relay/session/encrypted_transport.hpp"

#include "base/codec.hpp"
#include "connectivity/network_constants.hpp"

namespace velk {
namespace {

using enum ControllerRemoteFailure;
using Kind = RemoteSessionMessageKind;

/// A controller sends its hello and a few chunks before it hears back; each message is within the bound that
/// `receiveRelayMessage` checks first.
constexpr QueueBounds heldUntilStartBounds{.count = 16,
                                           .bytes = 16 * ControllerRemoteProtocol::maximumMessageSize};

std::exception_ptr errorFor(ControllerRemoteFailure failure) {
    return std::make_exception_ptr(ControllerRemoteError(failure));
}

} // namespace

RemoteEncryptedByteTransport::RemoteEncryptedByteTransport(EventLoop& loop, RemoteReassemblyStore& store,
                                                           RemoteAnsweredHellos& answered,
                                                           RemoteSessionIdentity identity,
                                                           ByteView credential, RelaySend relaySend)
    : loop_(loop),
      store_(store),
      answered_(answered),
      identity_(std::move(identity)),
      relaySend_(std::move(relaySend)),
      handshake_(identity_, credential),
      sender_(loop, store.temporaryFolder(), identity_.channel,
              {.send = [this](const auto& message) { sealAndSend(message); },
               .fail = [this](const auto& error) { fail(error); }}),
      previewFrames_(store.temporaryFolder(), identity_.channel),
      heldUntilStart_(heldUntilStartBounds, lengthOfItem) {}

RemoteEncryptedByteTransport::~RemoteEncryptedByteTransport() {
    end(errorFor(unavailable), TransportState::cancelled());
}

void RemoteEncryptedByteTransport::start() {
    if (hasEnded_ || std::exchange(isStarted_, true))
        return;
    announce({TransportState::Phase::setup});
    try {
        if (identity_.role == ControllerRemoteRole::controller)
            sendHandshake(handshake_.begin(RemoteHandshake::Ephemeral::generate(), loop_.date()));
    } catch (const Error&) {
        fail(std::current_exception());
    }
    for (Bytes& message : heldUntilStart_.takeAll())
        receiveRelayMessage(std::move(message));
}

void RemoteEncryptedByteTransport::send(Bytes frame, Completion completion) {
    sender_.send(std::move(frame), [completion = std::move(completion)](const std::exception_ptr& error) {
        if (completion)
            completion(error ? std::optional(describe(error)) : std::nullopt);
    });
}

void RemoteEncryptedByteTransport::cancel() {
    end(errorFor(unavailable), TransportState::cancelled());
}

std::string RemoteEncryptedByteTransport::authenticatedIdentity() const {
    return cipher_ ? ControllerNetworkConstants::devicePSKIdentity(identity_.deviceID) : "";
}

void RemoteEncryptedByteTransport::receiveRelayMessage(Bytes message) {
    if (hasEnded_)
        return;
    try {
        // The relay's socket takes far larger messages than a session ever sends.
        if (message.size() > ControllerRemoteProtocol::maximumMessageSize)
            throw ControllerRemoteError(frameTooLarge);
        if (isStarted_)
            handleRelayMessage(message);
        else if (heldUntilStart_.push(std::move(message)) == QueuePush::refused)
            throw ControllerRemoteError(tooManyTransfers);
    } catch (const Error&) {
        fail(std::current_exception());
    }
}

void RemoteEncryptedByteTransport::handleRelayMessage(ByteView message) {
    const auto is = [&](RemoteMessageType type) {
        return !message.empty() && RemoteMessageType{message.front()} == type;
    };
    if (is(RemoteMessageType::handshake))
        handleHandshake(decodeJson<RemoteHandshakeMessage>(asText(message.subspan(1))));
    else if (is(RemoteMessageType::sealedPacket) && cipher_)
        handleSessionMessage(RemoteSessionMessage::decode(cipher_->open(message.subspan(1))));
    else
        throw ControllerRemoteError(invalidHandshake);
}

void RemoteEncryptedByteTransport::handleHandshake(const RemoteHandshakeMessage& message) {
    if (identity_.role == ControllerRemoteRole::controller) {
        cipher_.emplace(identity_, handshake_.finish(message, loop_.date()));
    } else {
        // A relay may replay a hello that it saw, into this session or one it announces again; a controller
        // that begins again brings a fresh key.
        if (answered_.contains(identity_, message.publicKey, message.nonce, loop_.now()))
            return;
        auto [hello, keys] = handshake_.answer(message, RemoteHandshake::Ephemeral::generate(), loop_.date());
        sendHandshake(hello);
        cipher_.emplace(identity_, std::move(keys));
        answered_.remember(identity_, message.publicKey, message.nonce, loop_.now());
    }
    announce(TransportState::ready());
    sender_.open();
}

void RemoteEncryptedByteTransport::sendHandshake(const RemoteHandshakeMessage& message) {
    Bytes bytes{static_cast<std::uint8_t>(RemoteMessageType::handshake)};
    append(bytes, asBytes(encodeJson(message)));
    if (bytes.size() > ControllerRemoteProtocol::maximumMessageSize)
        throw ControllerRemoteError(frameTooLarge);
    relaySend_(std::move(bytes));
}

void RemoteEncryptedByteTransport::handleSessionMessage(RemoteSessionMessage message) {
    if (message.kind == Kind::chunk)
        acceptChunk(RemoteChunk::from(std::move(message), identity_.channel));
    else if (message.kind == Kind::acknowledgment && message.frameID && message.highestContiguousIndex)
        sender_.acknowledge(*message.frameID, *message.highestContiguousIndex);
    else if (message.kind == Kind::ping)
        sealAndSend({.kind = Kind::pong, .heartbeatID = message.heartbeatID});
}

void RemoteEncryptedByteTransport::acceptChunk(const RemoteChunk& chunk) {
    RemoteAcceptance acceptance = identity_.channel == ControllerRemoteChannel::control
                                      ? store_.accept(identity_, chunk)
                                      : previewFrames_.accept(chunk, loop_.now());
    sealAndSend({.kind = Kind::acknowledgment,
                 .frameID = chunk.frameID,
                 .highestContiguousIndex = acceptance.highestContiguousIndex});
    if (acceptance.frame)
        loop_.post(lifetime_.guard([this, frame = std::move(*acceptance.frame)] { deliver(frame); }));
}

void RemoteEncryptedByteTransport::sealAndSend(const RemoteSessionMessage& message) {
    relaySend_(cipher_.value().seal(message.encode()));
}

void RemoteEncryptedByteTransport::fail(const std::exception_ptr& error) {
    end(error, TransportState::failed(describe(error)));
}

void RemoteEncryptedByteTransport::end(const std::exception_ptr& error, TransportState state) {
    if (std::exchange(hasEnded_, true))
        return;
    heldUntilStart_.clear();
    previewFrames_.dropBegunBefore(Instant::max());
    sender_.close(error);
    announce(std::move(state));
}

void RemoteEncryptedByteTransport::announce(TransportState state) {
    loop_.post(lifetime_.guard([this, state] { report(state); }));
    // A copy, since the callback may stop the relay connection, which clears it.
    if (const auto callback = onSessionStateChange)
        callback(state);
}

} // namespace velk
