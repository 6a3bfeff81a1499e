#include "domain/notification/transition_tracker.hpp"
#include "support/expectations.hpp"

namespace velk {
namespace {

TEST(TaskNotificationRoute, IdentityPrintsSecondsWithAFractionAndNoExponent) {
    const std::pair<double, std::string> cases[]{
        {1'700'000'000, "1700000000.0"}, {1'700'000'000.25, "1700000000.25"}, {1e-7, "0.0000001"}};
    for (const auto& [seconds, text] : cases) {
        const TaskNotificationRoute route{
            "h", "Studio", ClientID::codex, "r", "T", TaskNotificationKind::failure, {seconds}};
        EXPECT_EQ(route.id(), "h:codex:r:failure:" + text);
    }
}

TEST(NotificationPreferences, PermitOnlyEnabledKindsFromUnmutedHosts) {
    using enum TaskNotificationKind;
    const ControllerNotificationPreferences preferences{
        .isEnabled = true, .enabledKinds = {failure}, .disabledHostIDs = {"muted"}};
    EXPECT_TRUE(preferences.permits(failure, "h"));
    EXPECT_FALSE(preferences.permits(attention, "h"));
    EXPECT_FALSE(preferences.permits(failure, "muted"));
    EXPECT_FALSE(ControllerNotificationPreferences::default_().permits(failure, "h"));
}

TEST(TransitionTracker, ReportsEachEntryIntoANotifyingPhaseOnce) {
    using enum ClientResourcePhase;
    const struct {
        const char* why;
        std::vector<std::pair<const char*, ClientResourcePhase>> resources;
        const char* reported;
        bool supported = true;
    } steps[]{
        {"baseline", {{"a", failed}}, ""},
        {"changed and new, in order",
         {{"b", waitingForApproval}, {"a", completedUnread}},
         "b:attention a:completion "},
        {"another phase of one kind", {{"b", waitingForInput}, {"a", completedUnread}}, "b:attention "},
        {"silent phase", {{"b", active}}, ""},
        {"returning", {{"a", completedUnread}}, "a:completion "},
        {"repeated id", {{"c", failed}, {"c", waitingForInput}}, "c:failure "},
        {"repeated id again", {{"c", failed}, {"c", waitingForInput}}, ""},
        {"unsupported", {{"d", failed}}, "", false},
        {"new baseline", {{"e", failed}}, ""},
    };
    TaskNotificationTransitionTracker tracker;
    for (const auto& step : steps) {
        ClientStateSnapshot snapshot;
        for (const auto& [id, phase] : step.resources)
            snapshot.resources.push_back({.id = id, .phase = phase});
        std::string reported;
        for (const auto& [resource, kind] : tracker.transitions(snapshot, step.supported))
            reported += resource.id + ":" + std::string(rawValue(kind)) + " ";
        EXPECT_EQ(reported, step.reported) << step.why;
    }
}

} // namespace
} // namespace velk
