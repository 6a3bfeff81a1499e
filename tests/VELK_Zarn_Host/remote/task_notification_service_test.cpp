#include "VELK_Zarn_Host/remote/task_notification_service.hpp"
#include "connectivity/relay/task_notification_crypto.hpp"
#include "support/expectations.hpp"
#include "support/http/recording_http_client.hpp"
#include "support/memory_keychain.hpp"
#include "support/test_context.hpp"

#include <fmt/core.h>
#include <gmock/gmock.h>

namespace velk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Phase = ClientResourcePhase;

const std::string registration = "POST https://push.test/v1/registrations";
const std::string revocation = registration + "/revoke";
const std::string event = "POST https://push.test/v1/events";

struct TaskNotifications : testing::Test {
    TaskNotifications() { restart(); }

    void restart() {
        service.emplace(context, HostIdentity{"H", "Desk"}, keychain, http, [this](const std::string& id) {
            return paired.contains(id) ? std::optional(paired[id]) : std::nullopt;
        });
    }
    static ControllerNotificationSubscription wish(std::string deviceID = "phone",
                                                   Bytes token = {0x0A, 0xFF}) {
        return {std::move(deviceID),
                std::move(token),
                APNsEnvironment::sandbox,
                {.isEnabled = true,
                 .enabledKinds = {TaskNotificationKind::completion, TaskNotificationKind::failure}}};
    }
    void apply(const ControllerNotificationSubscription& subscription) {
        service->applySubscription(subscription, paired.at(subscription.deviceID));
        context.loop.advance(100ms);
    }
    void runTask(Phase outcome = Phase::completedUnread, bool isSupported = true) {
        const ClientManifest manifest = isSupported ? notifying() : ClientManifest{};
        for (const Phase phase : {Phase::active, outcome}) {
            service->observe(
                {.clientID = ClientID::codex,
                 .resources =
                     {{.id = "t", .title = "Plan", .updatedAt = context.loop.date(), .phase = phase}}},
                manifest);
        }
        context.loop.advance(100ms);
    }
    Json body(std::size_t index) const { return Json::parse(http.requests.at(index).body); }
    /// The phone subscribed, and a relay that takes a second to answer each event.
    void subscribeBehindASlowRelay() {
        apply(wish());
        http.requests.clear();
        http.latency = 1s;
    }
    /// What the events sent so far tell the phone.
    std::vector<TaskNotificationRoute> sentRoutes() {
        std::vector<TaskNotificationRoute> routes;
        for (const HTTPRequest& request : http.requests) {
            const auto envelope = fromJson<EncryptedPushEnvelopeV1>(Json::parse(request.body)["envelope"]);
            routes.push_back(TaskNotificationCrypto::open(envelope, paired["phone"]));
        }
        return routes;
    }
    static ClientManifest notifying() {
        ClientManifest manifest;
        manifest.capabilities = {ControllerCapability::taskLifecycleNotifications};
        return manifest;
    }

    test::TestContext<> context{Json::Object{{"VELKNotificationRelayURL", "https://push.test/"}}};
    test::MemoryKeychain keychain;
    test::RecordingHTTPClient http;
    std::map<std::string, Bytes> paired{{"phone", Bytes(32, 7)}};
    std::optional<HostTaskNotificationService> service;
};

TEST_F(TaskNotifications, OnlyANewTokenOrPreferenceRegistersAgainEvenAfterARestart) {
    apply(wish());
    EXPECT_EQ(body(0), R"({"hostID":"H","deviceID":"phone","apnsToken":"0aff","environment":"sandbox",
                           "soundEnabled":false,"enabledKinds":["completion","failure"]})"_json);
    EXPECT_EQ(http.requests.at(0).headers.at("Authorization"),
              "Bearer " +
                  encodeBase64(TaskNotificationCrypto::relayAuthorization("H", "phone", paired["phone"])));
    restart();
    apply(wish());
    EXPECT_THAT(http.takeLines(), ElementsAre(registration));

    auto changed = wish("phone", {1});
    apply(changed);
    changed.preferences.soundEnabled = true;
    apply(changed);
    EXPECT_THAT(http.takeLines(), ElementsAre(registration, registration));
    EXPECT_EQ(keychain.items.at("notification.apns.phone"), Bytes{1});
}

TEST_F(TaskNotifications, WhatTheRelayDidNotAcceptIsSentAgainEvenAfterARestart) {
    auto refusal = wish();
    refusal.preferences.isEnabled = false;
    for (const std::optional<int> failure : {std::optional(500), std::optional(302), std::optional<int>()}) {
        SCOPED_TRACE(failure.value_or(0));
        http.status = failure;
        apply(wish());
        apply(wish());
        restart();
        apply(wish());
        EXPECT_THAT(http.takeLines(), ElementsAre(registration, registration, registration));
        EXPECT_THAT(keychain.items, IsEmpty());

        http.status = 204;
        apply(wish());
        http.status = failure;
        apply(refusal);
        apply(refusal);
        runTask();
        restart();
        runTask();
        apply(refusal);
        EXPECT_THAT(http.takeLines(), ElementsAre(registration, revocation, revocation, revocation));

        http.status = 204;
        apply(refusal);
        apply(refusal);
        restart();
        apply(refusal);
        EXPECT_THAT(http.takeLines(), ElementsAre(revocation));
        EXPECT_TRUE(
            context.defaults.value("helper.notificationSubscriptions.v1").isNull() ||
            context.defaults.getEncoded<std::vector<Json>>("helper.notificationSubscriptions.v1")->empty());
    }
}

TEST_F(TaskNotifications, OnlyTheRegistrationThatWasAnsweredIsStored) {
    apply(wish());
    http.requests.clear();
    auto louder = wish();
    louder.preferences.soundEnabled = true;
    auto quieter = louder;
    quieter.preferences.enabledKinds.insert(TaskNotificationKind::attention);
    http.latency = 1s;
    service->applySubscription(louder, paired["phone"]);
    context.loop.drain();
    http.latency = 1h;
    service->applySubscription(quieter, paired["phone"]);
    context.loop.advance(2s);
    EXPECT_THAT(http.takeLines(), ElementsAre(registration));
    restart();
    http.latency = {};
    apply(quieter);
    EXPECT_EQ(body(0)["enabledKinds"], R"(["completion","attention","failure"])"_json);
    EXPECT_THAT(http.takeLines(), ElementsAre(registration));
}

TEST_F(TaskNotifications, AHostWithoutARelayKeepsNoTokenThatWouldSpareALaterOne) {
    test::TestContext<> bare;
    std::optional<HostTaskNotificationService> withoutRelay;
    withoutRelay.emplace(bare, HostIdentity{"H", "Desk"}, keychain, http,
                         [this](const std::string& id) { return std::optional(paired[id]); });
    withoutRelay->applySubscription(wish(), paired["phone"]);
    bare.loop.advance(1s);
    EXPECT_THAT(keychain.items, IsEmpty());
    EXPECT_THAT(http.takeLines(), IsEmpty());
    withoutRelay.reset();
    apply(wish());
    EXPECT_THAT(http.takeLines(), ElementsAre(registration));
}

TEST_F(TaskNotifications, OnlyTheKindsAControllerAskedForAreSentAndWait) {
    auto failures = wish();
    failures.preferences.enabledKinds = {TaskNotificationKind::failure};
    apply(failures);
    http.requests.clear();
    http.latency = 1s;
    const auto finish = [&, manifest = notifying()](int task, Phase outcome) {
        for (const Phase phase : {Phase::active, outcome})
            service->observe(
                {.clientID = ClientID::codex, .resources = {{.id = std::to_string(task), .phase = phase}}},
                manifest);
    };
    // The failure behind a few completions on their way, and far more completions than can wait after it.
    for (int task = 0; task < 8; ++task)
        finish(task, Phase::completedUnread);
    finish(8, Phase::failed);
    for (int task = 9; task < 3000; ++task)
        finish(task, Phase::completedUnread);
    context.loop.advance(1min);
    const auto routes = sentRoutes();
    ASSERT_THAT(routes, testing::SizeIs(1));
    EXPECT_EQ(routes[0].kind, TaskNotificationKind::failure);
}

TEST_F(TaskNotifications, ALongTitleIsCutToWhatAPushCarries) {
    apply(wish());
    http.requests.clear();
    const ClientManifest manifest = notifying();
    // Two bytes a character, so that a cut in the middle of one would show.
    const std::string longest = fmt::format("{:é>512}", "");
    for (const std::string& title : {longest, longest + "é"})
        for (const Phase phase : {Phase::active, Phase::failed})
            service->observe(
                {.clientID = ClientID::codex,
                 .resources = {{.id = std::to_string(title.size()), .title = title, .phase = phase}}},
                manifest);
    context.loop.advance(1s);
    const auto routes = sentRoutes();
    ASSERT_THAT(routes, testing::SizeIs(2));
    EXPECT_EQ(routes[0].resourceTitle, longest);
    EXPECT_EQ(routes[1].resourceTitle, longest);
    EXPECT_LT(http.requests[1].body.size(), 4096);
}

TEST_F(TaskNotifications, ASubscriptionPastItsBoundsIsNeitherStoredNorSent) {
    using Subscription = ControllerNotificationSubscription;
    auto largest = wish("phone", Bytes(Subscription::maximumTokenBytes, 1));
    for (std::size_t index = 0; index < Subscription::maximumDisabledHostIDs; ++index)
        largest.preferences.disabledHostIDs.insert(
            fmt::format("{:0{}}", index, Subscription::maximumHostIDBytes));
    std::vector past(3, largest);
    past[0].apnsToken->push_back(1);
    past[1].preferences.disabledHostIDs.insert("one more");
    past[2].preferences.disabledHostIDs.erase(past[2].preferences.disabledHostIDs.begin());
    past[2].preferences.disabledHostIDs.insert(std::string(Subscription::maximumHostIDBytes + 1, 'x'));
    for (const Subscription& subscription : past)
        apply(subscription);
    EXPECT_THAT(http.takeLines(), IsEmpty());
    EXPECT_TRUE(context.defaults.value("helper.notificationSubscriptions.v1").isNull());

    apply(largest);
    EXPECT_THAT(http.takeLines(), ElementsAre(registration));
    restart();
    runTask();
    EXPECT_THAT(http.takeLines(), ElementsAre(event));
}

TEST_F(TaskNotifications, AStoredSubscriptionPastItsBoundsLeavesTheSettingsAtStart) {
    auto past = ControllerNotificationPreferences{.isEnabled = true};
    for (std::size_t index = 0; index <= ControllerNotificationSubscription::maximumDisabledHostIDs; ++index)
        past.disabledHostIDs.insert(fmt::format("{}", index));
    const auto stored = [](std::string deviceID, const ControllerNotificationPreferences& preferences) {
        return Json::Object{{"deviceID", std::move(deviceID)},
                            {"environment", "sandbox"},
                            {"preferences", toJson(preferences)}};
    };
    const Json fitting = stored("tablet", {.isEnabled = true});
    context.defaults.setEncoded("helper.notificationSubscriptions.v1",
                                std::vector<Json>{stored("phone", past), fitting});
    restart();
    // An earlier version kept it, and it would take the room of everything else in the settings.
    EXPECT_EQ(context.defaults.getEncoded<std::vector<Json>>("helper.notificationSubscriptions.v1"),
              std::vector{fitting});
}

TEST_F(TaskNotifications, OneRegistrationWaitsForEachControllerTheNewest) {
    http.latency = 1h;
    apply(wish("phone", {2}));
    for (int round = 0; round < 1000; ++round)
        service->applySubscription(wish("phone", {static_cast<std::uint8_t>(round % 2), 1}), paired["phone"]);
    for (int round = 0; round < 1000; ++round)
        service->applySubscription(wish("phone", {1, 1}), paired["phone"]);
    http.latency = {};
    context.loop.advance(2h);
    EXPECT_THAT(http.takeLines(), ElementsAre(registration, registration));
    EXPECT_EQ(keychain.items.at("notification.apns.phone"), (Bytes{1, 1}));
    EXPECT_LE(keychain.reads, 1);

    // Nor does it once nothing waits.
    for (int round = 0; round < 100; ++round)
        apply(wish("phone", {1, 1}));
    EXPECT_THAT(http.takeLines(), IsEmpty());
    EXPECT_LE(keychain.reads, 1);
}

TEST_F(TaskNotifications, AHostKilledBeforeTheRelayWasToldRegistersAgain) {
    auto louder = wish();
    louder.preferences.soundEnabled = true;
    for (const auto& changed : {louder, wish("phone", {1})}) {
        apply(wish());
        http.requests.clear();
        http.latency = 1h;
        apply(changed);
        restart();
        http.latency = {};
        apply(changed);
        EXPECT_THAT(http.takeLines(), ElementsAre(registration));
    }
}

TEST_F(TaskNotifications, FullSettingsStoreNothingButStopNoRegistration) {
    context.defaults.isFull = true;
    paired["tablet"] = Bytes(32, 8);
    apply(wish());
    apply(wish("tablet"));
    EXPECT_THAT(http.takeLines(), ElementsAre(registration, registration));
}

TEST_F(TaskNotifications, EachWayOfUnsubscribingRevokesOnceAndForGood) {
    using Subscription = ControllerNotificationSubscription;
    std::vector refusals(6, wish());
    refusals[0].preferences.isEnabled = false;
    refusals[1].preferences.disabledHostIDs = {"H"};
    refusals[2].apnsToken = Bytes{};
    refusals[3].apnsToken.reset();
    // Past the bounds of what is stored, which a refusal stores nothing of.
    refusals[4].preferences.isEnabled = false;
    refusals[4].apnsToken = Bytes(Subscription::maximumTokenBytes + 1, 1);
    for (std::size_t index = 0; index < Subscription::maximumDisabledHostIDs; ++index)
        refusals[5].preferences.disabledHostIDs.insert(fmt::format("{}", index));
    refusals[5].preferences.disabledHostIDs.insert("H");
    for (const auto& refusal : refusals) {
        apply(wish());
        apply(refusal);
        apply(refusal);
        runTask();
        restart();
        runTask();
        EXPECT_EQ(body(1), R"({"hostID":"H","deviceID":"phone"})"_json);
        EXPECT_THAT(http.takeLines(), ElementsAre(registration, revocation));
        EXPECT_THAT(keychain.items, IsEmpty());
    }
}

TEST_F(TaskNotifications, AControllerThatLeftDuringItsRegistrationGetsNothingAfterARestart) {
    // The relay accepts the registration after the controller left; its revocation then fails, or the host
    // is killed before the relay answers it.
    for (const bool isKilled : {false, true}) {
        SCOPED_TRACE(isKilled);
        http.status = 204;
        http.latency = 1s;
        service->applySubscription(wish(), paired["phone"]);
        context.loop.drain();
        service->removeSubscription("phone", paired["phone"]);
        context.loop.advance(1500ms);
        http.status = 500;
        if (!isKilled)
            context.loop.advance(1s);
        restart();
        http.latency = {};
        runTask();
        if (isKilled)
            EXPECT_THAT(http.takeLines(), ElementsAre(registration));
        else
            EXPECT_THAT(http.takeLines(), ElementsAre(registration, revocation));
        restart();
    }
}

TEST_F(TaskNotifications, ASlowRevocationCannotUndoTheNextRegistration) {
    apply(wish());
    http.latency = 5s;
    service->removeSubscription("phone", paired["phone"]);
    context.loop.drain();
    http.latency = {};
    apply(wish());
    context.loop.advance(10s);
    EXPECT_THAT(http.takeLines(), ElementsAre(registration, revocation, registration));
}

TEST_F(TaskNotifications, EventsReachWhoeverCanOpenThemAndReplaceTheirLike) {
    paired["forgotten"] = Bytes(32, 1);
    paired["feeble"] = Bytes(31, 1);
    for (const auto& [id, credential] : paired)
        apply(wish(id));
    paired.erase("forgotten");
    http.requests.clear();
    http.status.reset();

    runTask(Phase::completedUnread, false);
    runTask();
    runTask();
    runTask(Phase::failed);
    EXPECT_NE(body(0)["eventID"], body(1)["eventID"]);
    EXPECT_EQ(body(0)["collapseID"], "PFbjRX18WmGomNXeG1j2aBDGEDiPriZQoP5eFBHiOlM");
    EXPECT_EQ(body(1)["collapseID"], body(0)["collapseID"]);
    EXPECT_NE(body(2)["collapseID"], body(0)["collapseID"]);
    const auto envelope = fromJson<EncryptedPushEnvelopeV1>(body(2)["envelope"]);
    EXPECT_EQ(TaskNotificationCrypto::open(envelope, paired["phone"]).kind, TaskNotificationKind::failure);
    EXPECT_THAT(http.takeLines(), ElementsAre(event, event, event));
}

TEST_F(TaskNotifications, OfTwoStoredSubscriptionsOfOneControllerTheLastWins) {
    const auto stored = [](bool soundEnabled) {
        return Json::Object{{"deviceID", "phone"},
                            {"environment", "sandbox"},
                            {"preferences", toJson(ControllerNotificationPreferences{
                                                .isEnabled = true, .soundEnabled = soundEnabled})}};
    };
    context.defaults.setEncoded("helper.notificationSubscriptions.v1",
                                std::vector<Json>{stored(false), stored(true)});
    restart();
    runTask();
    EXPECT_EQ(body(0)["soundEnabled"], true);
    EXPECT_THAT(http.takeLines(), ElementsAre(event));
}

TEST_F(TaskNotifications, AFlappingTaskWaitsAsOneNotificationTheNewest) {
    subscribeBehindASlowRelay();
    const ClientManifest manifest = notifying();
    const auto publish = [&](Phase phase, int round) {
        ClientStateSnapshot state{.clientID = ClientID::codex};
        for (int task = 0; task < 20; ++task)
            state.resources.push_back({.id = std::to_string(task),
                                       .updatedAt = {context.loop.date().secondsSince1970 + round},
                                       .phase = phase});
        service->observe(state, manifest);
    };
    publish(Phase::active, 0);
    for (int round = 1; round <= 250; ++round) {
        publish(Phase::failed, round);
        publish(Phase::active, round);
    }
    context.loop.advance(1s);
    EXPECT_LE(http.requests.size(), 4);

    context.loop.advance(1min);
    std::set<std::string> tasks;
    for (const TaskNotificationRoute& route : sentRoutes()) {
        EXPECT_EQ(route.occurredAt.secondsSince1970, context.loop.date().secondsSince1970 - 61 + 250);
        tasks.insert(route.resourceID);
    }
    EXPECT_EQ(tasks.size(), 20);
    EXPECT_EQ(http.requests.size(), 20);
}

TEST_F(TaskNotifications, LargeNotificationsWaitingForASlowRelayGiveWayOldestFirst) {
    subscribeBehindASlowRelay();
    const ClientManifest manifest = notifying();
    // A mebibyte each, forty times; a count alone would keep them all. A title is cut short, an id is not.
    for (int task = 0; task < 40; ++task)
        for (const Phase phase : {Phase::active, Phase::failed})
            service->observe({.clientID = ClientID::codex,
                              .resources = {{.id = std::to_string(task) + std::string(1 << 20, 'x'),
                                             .title = std::string(1 << 20, 'x'),
                                             .updatedAt = context.loop.date(),
                                             .phase = phase}}},
                             manifest);
    context.loop.advance(1min);
    std::set<int> tasks;
    for (const TaskNotificationRoute& route : sentRoutes())
        tasks.insert(std::stoi(route.resourceID));
    EXPECT_THAT(tasks, testing::SizeIs(testing::Lt(20)));
    EXPECT_FALSE(tasks.contains(0));
    // The newest, and those that came just before it.
    EXPECT_TRUE(tasks.contains(39) && tasks.contains(30));
}

TEST_F(TaskNotifications, AForgottenControllerIsToldNothingThatWaitedForItsTurn) {
    subscribeBehindASlowRelay();
    const ClientManifest manifest = notifying();
    for (const Phase phase : {Phase::active, Phase::failed}) {
        ClientStateSnapshot state{.clientID = ClientID::codex};
        for (int task = 0; task < 20; ++task)
            state.resources.push_back(
                {.id = std::to_string(task), .updatedAt = context.loop.date(), .phase = phase});
        service->observe(state, manifest);
    }
    context.loop.drain();
    service->removeSubscription("phone", paired["phone"]);
    context.loop.advance(1min);
    const auto lines = http.takeLines();
    // Only those already on their way.
    EXPECT_EQ(std::ranges::count(lines, event), 4);
    EXPECT_EQ(lines.back(), revocation);
}

} // namespace
} // namespace velk
