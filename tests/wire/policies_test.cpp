#include "support/expectations.hpp"
#include "wire/message_id_deduplicator.hpp"
#include "wire/policies.hpp"
#include "wire/protocol_version.hpp"

namespace velk {
namespace {

TEST(ProtocolVersion, PicksTheNewestCommonMajorOrNamesTheSideToUpdate) {
    using enum ControllerProtocolCompatibility;
    const struct {
        std::int64_t envelopeMajor;
        std::optional<ControllerProtocolSupport> range;
        ControllerProtocolCompatibility compatibility;
        std::optional<std::int64_t> major;
    } cases[]{
        {36, {}, compatible, 36},
        {38, {}, localUpdateRequired},
        {35, {}, remoteUpdateRequired},
        {40, {{30, 40}}, compatible, 37},
        {37, {{36, 36}}, compatible, 36},
        {37, {{38, 40}}, localUpdateRequired},
        {37, {{37, 36}}, remoteUpdateRequired},
        {37, {{40, 30}}, localUpdateRequired},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        EXPECT_EQ(ControllerProtocolVersion::compatibility(row.envelopeMajor, 9, row.range),
                  row.compatibility);
        EXPECT_EQ(ControllerProtocolVersion::negotiatedMajor(row.envelopeMajor, row.range), row.major);
    }
}

TEST(Policies, HoldUpToTheirExactBounds) {
    const Instant start;
    EXPECT_FALSE(ControllerHeartbeatPolicy::isTimedOut(start, start + 12s));
    EXPECT_TRUE(ControllerHeartbeatPolicy::isTimedOut(start, start + 12001ms));

    using ControllerPairingPolicy::accepts;
    const Instant expiry = start + 300s;
    EXPECT_TRUE(accepts("012345", "012345", expiry, 4, start));
    EXPECT_FALSE(accepts("012345", "012345", expiry, 5, start));
    EXPECT_FALSE(accepts("012345", "012345", expiry, 0, expiry));
    EXPECT_FALSE(accepts("012345", "012345 ", expiry, 0, start));
    EXPECT_FALSE(ControllerPairingPolicy::canAttempt(false, expiry, 0, start));
}

TEST(MessageIDDeduplicator, ForgetsTheOldestEvenIfItWasRepeated) {
    const auto accepted = [](std::int64_t capacity, std::string_view ids) {
        MessageIDDeduplicator deduplicator(capacity);
        std::string fresh;
        for (const char id : ids)
            fresh += deduplicator.insert(UUID{{static_cast<std::uint8_t>(id)}}) ? id : '-';
        return fresh;
    };
    EXPECT_EQ(accepted(2, "abacacb"), "ab-ca-b");
    EXPECT_EQ(accepted(-3, "aaba"), "a-ba");
}

} // namespace
} // namespace velk
