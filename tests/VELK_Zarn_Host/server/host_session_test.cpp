#include "VELK_Zarn_Host/core/routing/host_session.hpp"
#include "support/loops.hpp"
#include "wire/frame_codec.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

namespace velk {
namespace {

/// Notes each send as its payload's type and the key it may be replaced under.
struct KeyRecordingTransport final : ControllerByteTransport {
    std::vector<std::string> sent;

    void start() override {}
    void cancel() override {}
    std::string authenticatedIdentity() const override { return {}; }
    void send(Bytes bytes, Completion) override { note(bytes, ""); }
    void sendReplacing(const std::string& key, Bytes bytes, Completion) override { note(bytes, key); }

    void note(Bytes& bytes, const std::string& key) {
        for (const auto& [envelope, frameBytes] : ControllerFrameCodec::decode(bytes))
            sent.push_back(fmt::format("{} {}", payloadType(envelope.payload), key));
    }
};

// A controller that reads slowly would otherwise be sent every state a client published meanwhile.
TEST(HostSession, SendsAClientsStateSoThatItsNewerStateTakesItsPlaceWhileItWaits) {
    test::ManualLoop loop;
    auto* transport = new KeyRecordingTransport;
    HostSession session(loop, std::unique_ptr<ControllerByteTransport>(transport),
                        ControllerConnectionPath::local);
    session.send(wire_payload::ClientState{{.clientID = {"claude"}}});
    session.send(wire_payload::ClientState{{.clientID = {"codex"}}});
    session.send(wire_payload::Pong{});
    EXPECT_EQ(transport->sent, (std::vector<std::string>{"clientState clientState claude",
                                                         "clientState clientState codex", "pong "}));
}

} // namespace
} // namespace velk
