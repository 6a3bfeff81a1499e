#pragma once

#include "connectivity/wire_connection.hpp"
#include "platform/local_network.hpp"
#include "support/loops.hpp"

namespace velk::test {

/// A phone.
struct ControllerIdentity {
    std::string id = "phone";
    std::string name = "Phone";
    /// Follows from `id`, so that the same identity can be made again.
    Bytes credential = credentialFor(id);
    std::vector<ControllerFeatureSupport> features = ControllerProtocolFeatures::supported();

    static Bytes credentialFor(std::string_view id);
    PreSharedKey key() const;
    DeviceHello hello() const;
};

PreSharedKey pairingKey(std::string_view code, std::string_view serviceType = "_velkzarn._tcp");
/// To this machine. The transport is not started. Throws `Error`.
std::unique_ptr<ControllerByteTransport> connectTLS(EventLoop& loop, std::uint16_t port, PreSharedKey key);

/// The controller's end of one connection. Whatever waits runs the loop, and throws `Error` when the
/// connection ends or the time runs out first.
class TestController : Pinned {
public:
    TestController(TestLoop& loop, std::unique_ptr<ControllerByteTransport> transport);

    /// Returns the message's identifier.
    UUID send(ControllerWirePayload payload, UUID messageID = UUID::random());
    /// For a header of the test's own making.
    void sendEnvelope(const ControllerWireEnvelope& envelope);
    void sendBytes(Bytes bytes) { transport_.send(std::move(bytes), nullptr); }
    void disconnect() { wire_.cancel(); }

    /// Takes the first unread payload of this kind whose body satisfies `condition`, and returns the body.
    template <typename Kind, typename Body = decltype(Kind::body)>
    Body await(std::type_identity_t<std::function<bool(const Body&)>> condition = nullptr) {
        ControllerWireEnvelope envelope = take(Kind::caseName, [&](const ControllerWirePayload& payload) {
            const Kind* kind = std::get_if<Kind>(&payload);
            return kind && (!condition || condition(kind->body));
        });
        return std::get<Kind>(std::move(envelope.payload)).body;
    }

    /// Returns the host's hello.
    DeviceHello hello(const ControllerIdentity& identity);
    PairingResult pair(const ControllerIdentity& identity, std::string code);
    ClientActionResult perform(ClientAction action);
    ClientActionResult awaitResult(UUID requestID);
    DictationActionResult perform(DictationAction action);
    ClientStateSnapshot awaitState(const ClientID& client,
                                   std::function<bool(const ClientStateSnapshot&)> condition = nullptr);

    /// Waits until the host has read all that was sent, and what it answered at once has arrived.
    void sync();
    /// After `sync`: takes all that is unread and gives the types in order.
    std::vector<std::string> takeTypes();
    /// False when the handshake fails.
    [[nodiscard]] bool awaitReady();
    [[nodiscard]] bool awaitClose();
    bool isClosed() const { return isClosed_; }
    bool isReady() const { return wasReady_ && !isClosed_; }

    /// Oldest first.
    std::deque<ControllerWireEnvelope> unread;

private:
    ControllerWireEnvelope take(std::string_view kind,
                                const std::function<bool(const ControllerWirePayload&)>& matches);

    TestLoop& loop_;
    ControllerByteTransport& transport_;
    ControllerWireConnection wire_;
    bool wasReady_ = false;
    bool isClosed_ = false;
};

} // namespace velk::test
