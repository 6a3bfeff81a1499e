#include "VELK_Zarn_Host/core/routing/request_tracer.hpp"
#include "support/test_context.hpp"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(RequestTracer, ARequestSentAgainAfterItEndedIsTracedAsSentAgain) {
    test::TestContext<> context;
    RequestTracer tracer(context.loop, context.observability);
    const auto sent = [](std::string behavior) {
        ControllerWireEnvelope envelope{.messageID = UUID::random(),
                                        .payload = wire_payload::ClientAction{
                                            {.clientID = ClientID::mac, .behaviorID = std::move(behavior)}}};
        return envelope;
    };
    const ControllerWireEnvelope first = sent("first");
    tracer.open(first).reset();
    ControllerWireEnvelope again = sent("again");
    again.messageID = first.messageID;
    const auto trace = tracer.open(again);
    EXPECT_EQ(tracer.context(first.messageID).behaviorID, trace->context.behaviorID);
}

} // namespace
} // namespace velk
