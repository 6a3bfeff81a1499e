#include "support/controller/test_controller.hpp"

#include "base/crypto.hpp"
#include "connectivity/credential.hpp"
#include "connectivity/network_constants.hpp"
#include "platform/linux/network/tls_transport.hpp"
#include "wire/frame_codec.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>

namespace velk::test {
namespace {

constexpr Duration patience = 60s;

} // namespace

Bytes ControllerIdentity::credentialFor(std::string_view id) {
    return sha256(asBytes(id));
}

PreSharedKey ControllerIdentity::key() const {
    return {credential, ControllerNetworkConstants::devicePSKIdentity(id)};
}

DeviceHello ControllerIdentity::hello() const {
    return {.deviceID = id,
            .deviceName = name,
            .softwareVersion = ControllerSoftwareVersion{"1.0", "1"},
            .protocolSupport = ControllerProtocolVersion::supportedMajors,
            .featureSupport = features};
}

PreSharedKey pairingKey(std::string_view code, std::string_view serviceType) {
    return {ControllerCredential::preSharedKey(code, serviceType),
            ControllerNetworkConstants::pairingPSKIdentity};
}

std::unique_ptr<ControllerByteTransport> connectTLS(EventLoop& loop, std::uint16_t port, PreSharedKey key) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address{
        .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw FileError("connect to", fmt::format("port {}", port));
    ::fcntl(socket.get(), F_SETFL, O_NONBLOCK);
    return std::make_unique<TLSTransport>(loop, std::move(socket), TLSTransport::Role::client,
                                          [key = std::move(key)] { return std::vector{key}; });
}

TestController::TestController(TestLoop& loop, std::unique_ptr<ControllerByteTransport> transport)
    : loop_(loop), transport_(*transport), wire_(loop, std::move(transport)) {
    wire_.onStateChange = [this](const TransportState& state) {
        (state.phase == TransportState::Phase::ready ? wasReady_ : isClosed_) |=
            state.phase != TransportState::Phase::setup;
    };
    wire_.onEnvelope = [this](ControllerFrameCodec::Received received, auto) {
        unread.push_back(std::move(received.envelope));
    };
    wire_.start();
}

UUID TestController::send(ControllerWirePayload payload, UUID messageID) {
    wire_.send(std::move(payload), messageID);
    return messageID;
}

void TestController::sendEnvelope(const ControllerWireEnvelope& envelope) {
    sendBytes(ControllerFrameCodec::encode(envelope));
}

DeviceHello TestController::hello(const ControllerIdentity& identity) {
    send(wire_payload::Hello{identity.hello()});
    return await<wire_payload::Hello>();
}

PairingResult TestController::pair(const ControllerIdentity& identity, std::string code) {
    send(wire_payload::PairingRequest{{identity.id, identity.name, std::move(code), identity.credential}});
    return await<wire_payload::PairingResult>();
}

ClientActionResult TestController::perform(ClientAction action) {
    return awaitResult(send(wire_payload::ClientAction{std::move(action)}));
}

ClientActionResult TestController::awaitResult(UUID requestID) {
    return await<wire_payload::ClientActionResult>(
        [&](const auto& result) { return result.requestID == requestID; });
}

DictationActionResult TestController::perform(DictationAction action) {
    const UUID requestID = send(wire_payload::DictationAction{std::move(action)});
    return await<wire_payload::DictationActionResult>(
        [&](const auto& result) { return result.requestID == requestID; });
}

ClientStateSnapshot TestController::awaitState(const ClientID& client,
                                               std::function<bool(const ClientStateSnapshot&)> condition) {
    return await<wire_payload::ClientState>(
        [&](const auto& state) { return state.clientID == client && (!condition || condition(state)); });
}

void TestController::sync() {
    const UUID id = UUID::random();
    send(wire_payload::Ping{id});
    await<wire_payload::Pong>([&](const UUID& answered) { return answered == id; });
}

std::vector<std::string> TestController::takeTypes() {
    sync();
    std::vector<std::string> types;
    for (const ControllerWireEnvelope& envelope : std::exchange(unread, {}))
        types.emplace_back(payloadType(envelope.payload));
    return types;
}

bool TestController::awaitReady() {
    return loop_.runUntil([this] { return wasReady_ || isClosed_; }, patience) && wasReady_;
}

bool TestController::awaitClose() {
    return loop_.runUntil([this] { return isClosed_; }, patience);
}

ControllerWireEnvelope
TestController::take(std::string_view kind,
                     const std::function<bool(const ControllerWirePayload&)>& matches) {
    const auto find = [&] { return std::ranges::find_if(unread, matches, &ControllerWireEnvelope::payload); };
    std::ignore = loop_.runUntil([&] { return isClosed_ || find() != unread.end(); }, patience);
    const auto found = find();
    if (found == unread.end())
        throw Error(fmt::format("{} before the awaited {} came",
                                isClosed_ ? "The connection ended" : "Time ran out", kind));
    ControllerWireEnvelope envelope = std::move(*found);
    unread.erase(found);
    return envelope;
}

} // namespace velk::test
