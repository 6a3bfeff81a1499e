#include "VELK_Zarn_Host/clients/mac/remote_input/remote_input_route.hpp"
#include "VELK_Zarn_Host/server/sendable.hpp"
#include "VELK_Zarn_Host/server/server_fixture.hpp"
#include "base/json_measure.hpp"

#include <gmock/gmock.h>

namespace velk::test {
namespace {

using namespace wire_payload;
using enum ClientActionFailure;
using testing::ElementsAre;
using testing::IsEmpty;

const velk::ClientAction pressReturn{.clientID = ClientID::mac, .behaviorID = "mac.return"};

ClientRealtime stick(ClientInteractionType type, std::uint64_t revision = 1) {
    return {{.clientID = ClientID::mac,
             .behaviorID = "mac.joystick.pointer",
             .expectedMappingRevision = revision,
             .interaction = {type}}};
}
const ClientRealtime move = stick(ClientInteractionType::joystickMove);

TEST_F(Server, OneCodePairsOneControllerAndWhatFollowsARequestWaitsForIt) {
    const auto anna = open("pair");
    const auto ben = open("pair");
    const std::string code = server->pairing().code();
    anna->send(wire_payload::PairingRequest{{"anna", "Anna", code, {1}}});
    const UUID action = anna->send(wire_payload::ClientAction{pressReturn});
    EXPECT_EQ(ben->pair({.id = "ben"}, code).failure, ControllerActionFailure::unauthorized);
    EXPECT_TRUE(anna->awaitResult(action).success);
    EXPECT_THAT(anna->takeTypes(), ElementsAre("pairingResult", "hostInteractionState", "clientCatalog",
                                               "clientConfiguration", "clientState", "clientState"));
    EXPECT_EQ(server->pairingSummary(), "1 connected");
    EXPECT_TRUE(server->isControllerConnected("anna"));
    EXPECT_FALSE(server->isControllerConnected("ben"));
}

TEST_F(Server, TheInitialStateEndsWithTheRefreshedMacAndThenDictation) {
    FakeDictation dictation;
    features.dictation = &dictation;
    launch();
    const auto initialState = ElementsAre("hostInteractionState", "clientCatalog", "clientConfiguration",
                                          "clientState", "clientState", "dictationState");
    auto phone = open("pair");
    ASSERT_TRUE(phone->pair({.id = "anna"}, server->pairing().code()).accepted);
    EXPECT_THAT(phone->takeTypes(), initialState);

    phone = open("device:anna");
    phone->hello({.id = "anna"});
    EXPECT_THAT(phone->takeTypes(), initialState);

    // A refresh that fails sends no new Mac state, but dictation's still comes.
    client->refreshFailure = "The Dock could not be read";
    phone = open("device:anna");
    phone->hello({.id = "anna"});
    EXPECT_THAT(phone->takeTypes(), ElementsAre("hostInteractionState", "clientCatalog",
                                                "clientConfiguration", "clientState", "dictationState"));
    server->stop();
}

TEST_F(Server, HellosInARowWaitForOneRefreshOfTheMac) {
    const auto anna = pair("anna");
    const auto ben = pair("ben");
    ben->sync();
    ben->unread.clear();
    for (int count = 0; count < 50; ++count)
        anna->send(Hello{ControllerIdentity{.id = "anna"}.hello()});
    anna->sync();
    ben->sync();
    // Every hello has its initial state, and the refreshed Mac comes after the last.
    const auto types = anna->takeTypes();
    EXPECT_EQ(std::ranges::count(types, "clientCatalog"), 50);
    EXPECT_EQ(types.back(), "clientState");
    EXPECT_THAT(ben->takeTypes(), ElementsAre("clientState"));
}

TEST_F(Server, RefreshesAskedForWhileOneRunsShareTheNext) {
    const auto anna = pair("anna");
    const auto ben = pair("ben");
    for (TestController* phone : {anna.get(), ben.get()}) {
        phone->sync();
        phone->unread.clear();
    }
    for (int count = 0; count < 50; ++count)
        anna->send(ClientRefresh{ClientID::mac});
    anna->sync();
    loop.drain();
    ben->sync();
    // Each is answered with the state at hand; everyone hears of the refresh under way, and of one after it
    // if it began too soon for some.
    const auto broadcasts = std::ranges::count(ben->takeTypes(), "clientState");
    EXPECT_GE(broadcasts, 1);
    EXPECT_LE(broadcasts, 2);
    EXPECT_EQ(std::ranges::count(anna->takeTypes(), "clientState"), 50 + broadcasts);
}

TEST_F(Server, APairingThatCannotBeStoredIsNotAcceptedNowNorLater) {
    pair("anna");
    for (bool* failure : {&context.defaults.isDiskFull, &context.defaults.isFull}) {
        *failure = true;
        for (const std::string id : {"anna", "ben"}) {
            server->generatePairingCode();
            const ControllerIdentity again{.id = id, .credential = {9}};
            EXPECT_EQ(open("pair")->pair(again, server->pairing().code()).failure,
                      ControllerActionFailure::internalFailure);
        }
        *failure = false;
        loop.advance(10s);
        EXPECT_THAT(
            context.defaults.getEncoded<std::vector<PairedControllerRecord>>("helper.pairedControllers.v2")
                .value(),
            ElementsAre(testing::Field(&PairedControllerRecord::name, "anna")));
        EXPECT_EQ(server->pairing().credential("anna"), ControllerIdentity::credentialFor("anna"));
        EXPECT_EQ(keychain.items.at("anna"), ControllerIdentity::credentialFor("anna"));
        EXPECT_FALSE(server->pairing().isPaired("ben"));
        EXPECT_FALSE(keychain.items.contains("ben"));
    }
}

TEST_F(Server, APairingWhoseControllerHasGoneIsNotStoredAndLeavesTheKeyItHad) {
    pair("anna");
    // The keyring is slow, and each phone has gone before its key is stored.
    keychain.saveTime = 90s;
    for (const std::string id : {"anna", "ben"}) {
        requestPairing(id, id, {9});
        loop.advance(10min);
    }
    EXPECT_EQ(keychain.items.at("anna"), ControllerIdentity::credentialFor("anna"));
    EXPECT_FALSE(keychain.items.contains("ben"));
    launch();
    EXPECT_EQ(server->pairing().credential("anna"), ControllerIdentity::credentialFor("anna"));
    EXPECT_FALSE(server->pairing().isPaired("ben"));
}

TEST_F(Server, ARePairingWhoseControllerLeftDuringTheSettingsWritePutsBackItsKeyAndName) {
    pair("anna");
    context.defaults.synchronizeTime = 70s;
    const auto phone = requestPairing("anna", "New Name", {9});
    // The keyring has taken the new key; the phone gives up at 60 s.
    loop.advance(60s);
    EXPECT_EQ(keychain.items.at("anna"), Bytes{9});
    phone->disconnect();
    loop.advance(10min);
    EXPECT_EQ(keychain.items.at("anna"), ControllerIdentity::credentialFor("anna"));
    EXPECT_EQ(server->pairing().credential("anna"), ControllerIdentity::credentialFor("anna"));
    context.defaults.synchronizeTime = 0ms;
    launch();
    EXPECT_EQ(server->pairing().credential("anna"), ControllerIdentity::credentialFor("anna"));
    EXPECT_THAT(server->pairedControllers(), ElementsAre(testing::Field(&PairedController::name, "anna")));
}

TEST_F(Server, PairingRefusesWhatWouldOverwriteTheHostsSecretsOrNeverConnect) {
    const std::vector<ControllerIdentity> unusable{{.id = ""},
                                                   {.id = "remote.owner.H"},
                                                   {.id = "notification.apns.x"},
                                                   {.id = std::string("a\0b", 3)},
                                                   {.id = std::string(249, 'a')},
                                                   {.credential = {}},
                                                   {.credential = Bytes(513)}};
    for (const ControllerIdentity& identity : unusable)
        EXPECT_EQ(open("pair")->pair(identity, server->pairing().code()).failure,
                  ControllerActionFailure::internalFailure);
    EXPECT_THAT(keychain.items, IsEmpty());
}

TEST_F(Server, PairingClosesWithTimeAndAtTenControllers) {
    loop.advance(300s);
    EXPECT_THAT(network.keys(), IsEmpty());
    for (int index = 0; index < 10; ++index)
        pair(std::to_string(index));
    server->generatePairingCode();
    EXPECT_EQ(server->pairing().availability().phase, PairingAvailability::Phase::atCapacity);
    server->forgetController("3");
    EXPECT_TRUE(server->pairing().isPairingAvailable());
}

TEST_F(Server, AForgetWinsOverAPairingThatIsBeingStored) {
    pair("anna");
    keychain.saveTime = 2s;
    const auto phone = requestPairing("anna", "Anna", {1});
    loop.advance(500ms);
    server->forgetController("anna");
    EXPECT_EQ(phone->await<wire_payload::PairingResult>().failure, ControllerActionFailure::unauthorized);
    EXPECT_FALSE(server->pairing().isPaired("anna"));
    EXPECT_FALSE(keychain.items.contains("anna"));
    EXPECT_TRUE(server->pairing().isPairingAvailable());
}

TEST_F(Server, AForgetWinsOverAPairingThatWaitsForTheKeychain) {
    pair("anna");
    pair("bob");
    // Forgetting bob keeps the keychain busy, and anna's new pairing waits behind it.
    keychain.removeTime = 2s;
    server->forgetController("bob");
    const auto phone = open("pair");
    phone->send(wire_payload::PairingRequest{{"anna", "Anna", server->pairing().code(), {1}}});
    loop.advance(500ms);
    server->forgetController("anna");
    EXPECT_EQ(phone->await<wire_payload::PairingResult>().failure, ControllerActionFailure::unauthorized);
    EXPECT_FALSE(server->pairing().isPaired("anna"));
    loop.advance(5s);
    EXPECT_FALSE(keychain.items.contains("anna"));
    EXPECT_TRUE(server->pairing().isPairingAvailable());
}

TEST_F(Server, AForgetWinsOverAPairingWhoseRecordIsBeingWritten) {
    pair("anna");
    context.defaults.synchronizeTime = 2s;
    const auto phone = requestPairing("anna", "Anna", {1});
    loop.advance(500ms);
    server->forgetController("anna");
    EXPECT_EQ(phone->await<wire_payload::PairingResult>().failure, ControllerActionFailure::unauthorized);
    EXPECT_FALSE(server->isControllerConnected("anna"));
    EXPECT_FALSE(keychain.items.contains("anna"));
    EXPECT_TRUE(server->pairing().isPairingAvailable());
}

TEST_F(Server, AForgetWinsOverThePairingOfItsControllerAmongOthersUnderWay) {
    // The route takes pairings one at a time; the controller needs no such rule.
    keychain.saveTime = 2s;
    std::map<std::string, std::string> outcomes;
    const auto attempt = [&](std::string id) -> Task<> {
        try {
            co_await server->routing().pairing.pair({id, id, "", ControllerIdentity::credentialFor(id)});
            outcomes[id] = "paired";
        } catch (const PairingControllerError& error) {
            outcomes[id] = rawValue(error.code());
        }
    };
    TaskScope pairings(loop);
    pairings.spawn(attempt("anna"));
    pairings.spawn(attempt("ben"));
    pairings.spawn(attempt("cleo"));
    loop.advance(500ms);
    server->forgetController("anna");
    // Anna's turn at the keychain is over, and ben's is under way.
    loop.advance(2s);
    server->forgetController("ben");
    loop.advance(10s);
    EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                            {"anna", "forgotten"}, {"ben", "forgotten"}, {"cleo", "paired"}}));
    EXPECT_THAT(keychain.items, testing::ElementsAre(testing::Key("cleo")));
}

TEST_F(Server, StoredPairingsKeepTheirPlaceAndFirstDateAndNoMoreThanTen) {
    std::vector<PairedControllerRecord> stored;
    for (int index = 0; index < 12; ++index)
        stored.push_back({std::to_string(index), "Phone", Date{static_cast<double>(index)}});
    context.defaults.setEncoded("helper.pairedControllers.v2", stored);
    context.defaults.set("helper.pairedDeviceID", std::string("phone"));
    launch();
    EXPECT_TRUE(context.defaults.value("helper.pairedDeviceID").isNull());
    stored.resize(10);
    EXPECT_EQ(server->pairing().pairedControllers(), stored);

    server->forgetController("9");
    pair("3");
    stored.pop_back();
    stored[3].name = "3";
    EXPECT_EQ(server->pairing().pairedControllers(), stored);
    EXPECT_EQ(context.defaults.getEncoded<std::vector<PairedControllerRecord>>("helper.pairedControllers.v2"),
              stored);
}

TEST_F(Server, ALockedKeychainIsTriedAgain) {
    pair("anna");
    keychain.isLocked = true;
    launch();
    EXPECT_EQ(network.keys().size(), 1U);
    keychain.isLocked = false;
    loop.advance(5s);
    EXPECT_EQ(network.keys().back().identity, "device:anna");
}

TEST_F(Server, TheFirstCompatibleEnvelopeFixesTheVersion) {
    const auto phone = open("pair");
    phone->send(Hello{{.protocolSupport = {{38, 40}}}});
    EXPECT_EQ(phone->await<wire_payload::PairingResult>().failure,
              ControllerActionFailure::incompatibleVersion);
    EXPECT_EQ(server->compatibilityIssue().value().target, ControllerUpdateTarget::host);
    EXPECT_EQ(title(server->status()), "Update Required");

    phone->send(Hello{{.protocolSupport = {{30, 36}}}});
    phone->send(Hello{});
    phone->sync();
    ASSERT_EQ(phone->unread.size(), 1U);
    EXPECT_EQ(phone->unread.front().protocolMajor, 36);
    EXPECT_FALSE(server->compatibilityIssue());
}

TEST(HostClientAdapter, ReadsItsStateToPublishOnlyForAListener) {
    struct Counted final : HostClientAdapter {
        const ClientManifest& manifest() const override { return offer; }
        ClientStateSnapshot state() const override {
            ++reads;
            return {};
        }
        void refresh() override {}
        void execute(const velk::ClientAction&, UUID) override {}
        void realtime(const ClientRealtimeAction&) override {}

        ClientManifest offer;
        mutable int reads = 0;
    } adapter;
    adapter.publishState();
    EXPECT_EQ(adapter.reads, 0);
    int published = 0;
    adapter.onState = [&](const ClientStateSnapshot&) { ++published; };
    adapter.publishState();
    EXPECT_EQ(adapter.reads + published, 2);
}

TEST_F(Server, AStrangerIsServedNothing) {
    const auto stranger = open("pair");
    stranger->send(wire_payload::ClientAction{pressReturn});
    stranger->send(move);
    stranger->send(ClientRefresh{ClientID::mac});
    client->publishState();
    EXPECT_THAT(stranger->takeTypes(), IsEmpty());
    EXPECT_EQ(client->executions + client->samples, 0);
    EXPECT_EQ(stranger->perform(dictation_action::Stop{}).detail, "Controller is not authorised");
}

TEST_F(Server, AStateThatCannotBeSentFailsItsClientAndNoSession) {
    const auto anna = pair("anna");
    const auto ben = pair("ben");
    const auto isSent = [&](const ClientStateSnapshot& state) {
        return state.resources == client->resources;
    };
    const auto publish = [&] {
        for (TestController* phone : {anna.get(), ben.get()}) {
            phone->sync();
            phone->unread.clear();
        }
        client->publishState();
    };

    // The largest title that a frame holds beside the rest of the state goes out whole.
    client->resources = {{.id = "task"}};
    const std::size_t rest = encodeJson(client->state(), ControllerFrameCodec::jsonOptions).size();
    client->resources[0].title = std::string(Sendable::maximumPayloadBytes - rest, 'x');
    publish();
    EXPECT_NO_THROW(anna->awaitState(ClientID::mac, isSent));
    EXPECT_NO_THROW(ben->awaitState(ClientID::mac, isSent));

    // One byte more, or a date that has no number in milliseconds.
    client->resources[0].title += 'x';
    const ClientResource tooLarge = client->resources[0];
    const ClientResource undatable{.id = "task", .updatedAt = Date::fromSecondsSince2001(1e306)};
    for (const ClientResource& unsendable : {tooLarge, undatable}) {
        client->resources = {unsendable};
        publish();
        for (TestController* phone : {anna.get(), ben.get()}) {
            const ClientStateSnapshot state = phone->awaitState(ClientID::mac, std::not_fn(isSent));
            EXPECT_EQ(state.servicePhase, ClientServicePhase::failed);
            EXPECT_EQ(state.detail, Sendable::unsendableStateDetail);
            EXPECT_THAT(state.resources, IsEmpty());
        }
        // Nor does it reach a new session, the answer to a refresh, or an action's result.
        const auto cleo = pair("cleo");
        cleo->send(ClientRefresh{ClientID::mac});
        cleo->sync();
        EXPECT_EQ(cleo->awaitState(ClientID::mac).detail, Sendable::unsendableStateDetail);
        const velk::ClientActionResult result = anna->perform(pressReturn);
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.resultingState, std::nullopt);
        EXPECT_NO_THROW(ben->sync());
    }
}

std::size_t valuesOf(const auto& value) {
    return measureJson(encodeJson(value, ControllerFrameCodec::jsonOptions)).values;
}

TEST_F(Server, AStateOfMoreValuesThanTheReaderBuildsFailsItsClientAndNoSession) {
    const auto anna = pair("anna");
    client->resources = {{.id = "entry"}};
    const std::size_t one = valuesOf(client->state());
    client->resources.push_back({.id = "entry"});
    const std::size_t perEntry = valuesOf(client->state()) - one;
    ASSERT_LT(100'000 * perEntry, JsonLimits::maximumValues - Sendable::envelopeValueAllowance);

    // A desktop's worth of entries goes out and is read; as many tiny ones as take it past the bound fail.
    for (const auto& [entries, isSent] :
         {std::pair<std::size_t, bool>{100'000, true}, {JsonLimits::maximumValues / perEntry + 1, false}}) {
        client->resources.assign(entries, {.id = "entry"});
        anna->sync();
        anna->unread.clear();
        client->publishState();
        const ClientStateSnapshot state = anna->awaitState(ClientID::mac);
        EXPECT_EQ(state.resources.size(), isSent ? entries : 0) << entries;
        EXPECT_EQ(state.detail == Sendable::unsendableStateDetail, !isSent) << entries;
    }
    EXPECT_NO_THROW(anna->sync());
}

TEST(Sendable, AFailureOrACatalogPastTheReadersValuesLeavesOutWhatWouldTakeItPast) {
    const ClientStateSnapshot behaviorState{.behaviorStates = {{"b", {.behaviorID = "b"}}}};
    const std::size_t perBehavior = std::min(valuesOf(behaviorState) - valuesOf(ClientStateSnapshot{}),
                                             valuesOf(ControlBehaviorDescriptor{.id = "b"}));
    ClientManifest many{.id = ClientID{"many"}, .displayName = "Many"};
    for (std::size_t behavior = 0; behavior <= JsonLimits::maximumValues / perBehavior; ++behavior)
        many.behaviors.push_back({.id = "b" + std::to_string(behavior)});

    const ClientStateSnapshot undatable{
        .clientID = many.id, .resources = {{.id = "t", .updatedAt = Date::fromSecondsSince2001(1e306)}}};
    const ClientStateSnapshot failed = Sendable::state(undatable, many);
    EXPECT_EQ(failed.detail, Sendable::unsendableStateDetail);
    EXPECT_THAT(failed.behaviorStates, IsEmpty());

    const ClientManifest mac{.id = ClientID::mac, .displayName = "Mac"};
    const auto catalog = Sendable::catalog({mac, many, mac});
    ASSERT_EQ(catalog.size(), 2U);
    EXPECT_EQ(catalog[1].id, ClientID::mac);
}

TEST(Sendable, ACatalogKeepsTheBuiltInClientsAndLeavesOutTheLargestCustomOnesFirst) {
    const auto custom = [](std::string id, double frames) {
        return ClientManifest{.id = ClientID{std::move(id)},
                              .displayName = std::string(
                                  static_cast<std::size_t>(frames * Sendable::maximumPayloadBytes), 'x')};
    };
    const ClientManifest mac{.id = ClientID::mac, .displayName = "Mac"};
    const ClientManifest codex{.id = ClientID::codex, .displayName = "Codex"};
    const auto idsOf = [](const std::vector<ClientManifest>& catalog) {
        std::vector<std::string> ids;
        for (const ClientManifest& manifest : catalog)
            ids.push_back(manifest.id.rawValue);
        return ids;
    };
    // In the catalog's order, by name: a large bundle before the built-in clients.
    EXPECT_EQ(idsOf(Sendable::catalog(
                  {custom("a.large", 0.75), codex, custom("b.small", 0.3), mac, custom("c.larger", 0.8)})),
              (std::vector<std::string>{"codex", "b.small", "mac"}));
}

TEST_F(Server, AManifestThatCannotBeSentLeavesOnlyItsClientOutOfTheCatalog) {
    const auto anna = pair("anna");
    const auto huge = std::make_shared<FakeClient>(loop);
    huge->offer = {.id = ClientID{"huge"}, .displayName = std::string(Sendable::maximumPayloadBytes, 'x')};
    server->routing().clients.add(huge);
    server->routing().clients.setInstalledManifests({huge->offer});
    const auto isMacAlone = [](const std::vector<ClientManifest>& catalog) {
        return catalog.size() == 1 && catalog[0].id == ClientID::mac;
    };
    EXPECT_TRUE(isMacAlone(anna->await<wire_payload::ClientCatalog>()));
    const auto ben = pair("ben");
    ben->send(ClientCatalogRequest{});
    EXPECT_TRUE(isMacAlone(ben->await<wire_payload::ClientCatalog>()));
    EXPECT_NO_THROW(anna->sync());
    // Nor does the configuration hold it, which would enable a client that no controller knows.
    EXPECT_TRUE(server->catalog().configuration().orderedClients == std::vector{ClientID::mac});
    EXPECT_TRUE(server->catalog().configuration().enabledClients == std::vector{ClientID::mac});
}

std::string repeated(std::string_view text, std::size_t count) {
    std::string result;
    for (std::size_t index = 0; index < count; ++index)
        result += text;
    return result;
}

TEST_F(Server, AControllersTextsAreCutShortAtPairingAndAtHello) {
    // What a name is stored as: so many characters at most, and so many bytes, however few characters that
    // is.
    constexpr std::size_t characters = ControllerWireLimits::maximumNameCharacters;
    constexpr std::size_t emojiInBytes = ControllerWireLimits::maximumNameBytes / 4;
    const std::pair<std::string, std::string> names[] = {
        {repeated("é", 1000), repeated("é", characters)},
        {"a" + repeated("\u0301", 10'000) + "b", ""},
        // Two characters each.
        {repeated("ab\u0301", 200), repeated("ab\u0301", characters / 2)},
        // The bytes end on a character that is whole.
        {repeated("\U0001F600", emojiInBytes + 1), repeated("\U0001F600", emojiInBytes)},
        {"Anna", "Anna"}};
    for (const auto& [offered, stored] : names) {
        ASSERT_TRUE(open("pair")->pair({.id = "anna", .name = offered}, server->pairing().code()).accepted);
        EXPECT_EQ(server->pairing().pairedControllers().front().name, stored);
        server->generatePairingCode();
    }

    const auto anna = open("device:anna");
    const std::string longText = repeated("名", 100);
    DeviceHello hello = ControllerIdentity{.id = "anna", .name = longText}.hello();
    hello.softwareVersion = {longText, longText};
    anna->send(Hello{hello});
    anna->await<Hello>();
    const std::string cut = repeated("名", ControllerWireLimits::maximumNameCharacters);
    EXPECT_EQ(server->pairedControllers().front().softwareVersion, (ControllerSoftwareVersion{cut, cut}));
    const auto ben = pair("ben");
    anna->send(move);
    ben->send(move);
    EXPECT_EQ(ben->await<ControllerBusy>().ownerName, cut);
}

TEST_F(Server, AnOwnerWithoutANameIsAnotherController) {
    pair("anna");
    const auto anna = open("device:anna");
    anna->hello({.id = "anna", .name = ""});
    const auto ben = pair("ben");
    anna->send(move);
    ben->send(move);
    EXPECT_EQ(ben->await<ControllerBusy>().ownerName, "Another controller");
}

TEST_F(Server, ALaterHelloCannotRenameASession) {
    const auto ben = pair("ben");
    const auto anna = pair("anna");
    anna->hello({.id = "ben"});
    EXPECT_EQ(server->pairingSummary(), "2 connected");
    EXPECT_NO_THROW(ben->sync());
}

TEST_F(Server, PairingAgainClosesWhatTheOldKeyOpened) {
    pair("anna");
    const auto sleeper = open("device:anna");
    sleeper->sync();
    const auto anna = pair("anna");
    EXPECT_TRUE(sleeper->awaitClose());
    EXPECT_TRUE(anna->perform(pressReturn).success);
}

TEST_F(Server, ActionsAreAdmittedOrRefused) {
    const auto phone = pair("anna");
    const std::pair<velk::ClientAction, ClientActionFailure> refusals[] = {
        {{.clientID = {"other"}, .behaviorID = "mac.return"}, unknownClient},
        {{.clientID = ClientID::mac}, invalidRequest},
        {{.clientID = ClientID::mac, .behaviorID = "mac.Return"}, unsupportedAction},
        {{.clientID = ClientID::mac, .behaviorID = "mac.return", .expectedMappingRevision = 7},
         verificationFailed}};
    for (const auto& [action, failure] : refusals)
        EXPECT_EQ(phone->perform(action).failure, failure);
    EXPECT_EQ(client->executions, 0);
    EXPECT_EQ(context.eventsNamed(ObservabilityEventName::resultSent).size(), 4U);
}

TEST_F(Server, ARetryNeverRunsTwiceAndIsAnsweredEvenIfTheClientHasGone) {
    client->answers = false;
    const auto first = pair("anna");
    const UUID id = first->send(wire_payload::ClientAction{pressReturn});
    const auto second = connect("anna");
    EXPECT_TRUE(first->awaitClose());
    second->send(wire_payload::ClientAction{pressReturn}, id);
    EXPECT_THAT(second->takeTypes(), IsEmpty());

    server->routing().clients.remove(ClientID::mac);
    second->send(wire_payload::ClientAction{pressReturn}, id);
    EXPECT_EQ(second->awaitResult(id).failure, unavailable);
    EXPECT_EQ(client->executions, 1);
}

TEST_F(Server, ASessionKeepsOnlySoManyRequestsOpenAndAnAnswerMakesRoom) {
    client->answers = false;
    const auto phone = pair("anna");
    std::vector<UUID> open;
    for (std::size_t request = 0; request < ControllerWireLimits::maximumOpenRequests; ++request)
        open.push_back(phone->send(wire_payload::ClientAction{pressReturn}));
    const auto refused = phone->awaitResult(phone->send(wire_payload::ClientAction{pressReturn}));
    EXPECT_EQ(refused.failure, unavailable);
    EXPECT_EQ(refused.detail, overBudgetDetail);
    EXPECT_EQ(client->executions, ControllerWireLimits::maximumOpenRequests);
    // An asset has no failure to answer with, so only the diagnostics say why it never comes.
    phone->send(wire_payload::ClientAssetRequest{{.clientID = ClientID::mac, .token = "icon"}});
    loop.drain();
    const auto diagnostics = context.eventsNamed(ObservabilityEventName::diagnostic);
    ASSERT_EQ(diagnostics.size(), 1U);
    EXPECT_EQ(diagnostics[0].failureCode, ObservabilityIdentifier(overBudgetFailureCode));

    // Another controller has a budget of its own.
    const auto other = pair("ben");
    other->send(wire_payload::ClientAction{pressReturn});
    loop.drain();
    EXPECT_EQ(client->executions, ControllerWireLimits::maximumOpenRequests + 1);

    client->publishResult({.requestID = open.front(), .clientID = ClientID::mac, .success = true});
    EXPECT_TRUE(phone->awaitResult(open.front()).success);
    phone->send(wire_payload::ClientAction{pressReturn});
    loop.drain();
    EXPECT_EQ(client->executions, ControllerWireLimits::maximumOpenRequests + 2);
}

TEST_F(Server, AnActionItsClientHasNoRoomForIsAnsweredAtOnceAndMayBeSentAgain) {
    const auto phone = pair("anna");
    client->refuses = true;
    const auto refused = phone->awaitResult(phone->send(wire_payload::ClientAction{pressReturn}));
    EXPECT_EQ(refused.failure, unavailable);
    EXPECT_EQ(refused.detail, WorkRefusedError().what());
    EXPECT_EQ(context.eventsNamed(ObservabilityEventName::techniqueCompleted).back().failureCode,
              ObservabilityIdentifier("host.workRefused"));

    client->refuses = false;
    EXPECT_TRUE(phone->awaitResult(phone->send(wire_payload::ClientAction{pressReturn})).success);
    EXPECT_EQ(client->executions, 2);
}

TEST_F(Server, AnotherControllersRequestWithTheSameIDIsItsOwn) {
    const auto anna = pair("anna");
    const auto ben = pair("ben");
    const UUID done = anna->send(wire_payload::ClientAction{pressReturn});
    EXPECT_TRUE(anna->awaitResult(done).success);
    ben->send(wire_payload::ClientAction{pressReturn}, done);
    EXPECT_TRUE(ben->awaitResult(done).success);
    EXPECT_EQ(client->executions, 2) << "Ben's own action runs";

    client->answers = false;
    const UUID running = anna->send(wire_payload::ClientAction{pressReturn});
    ben->send(wire_payload::ClientAction{pressReturn}, running);
    EXPECT_EQ(ben->awaitResult(running).failure, invalidRequest);
    client->publishResult({.requestID = running, .clientID = ClientID::mac, .success = true});
    EXPECT_TRUE(anna->awaitResult(running).success);
    EXPECT_EQ(client->executions, 3);
}

TEST_F(Server, AnActionHandedToItsAdapterKeepsNeitherItsValueNorItsSession) {
    client->answers = false;
    auto anna = pair("anna");
    const std::weak_ptr<HostSession> session = server->routing().sessions.authorizedSession("anna");
    velk::ClientAction large = pressReturn;
    large.value = Json(std::string(1 << 20, 'x'));
    const UUID id = anna->send(wire_payload::ClientAction{large});
    loop.drain();
    ASSERT_EQ(client->executions, 1);
    anna.reset();
    loop.drain();
    EXPECT_TRUE(session.expired());

    client->publishResult({.requestID = id, .clientID = ClientID::mac, .success = true});
    anna = connect("anna");
    anna->send(wire_payload::ClientAction{large}, id);
    EXPECT_TRUE(anna->awaitResult(id).success) << "its result waits for the controller's retry";
    EXPECT_EQ(client->executions, 1);
}

TEST_F(Server, OneActionWaitsForTheDisplayAndTheUnlock) {
    using enum HostInteractionReadiness;
    const auto phone = pair("anna");
    console.reading.areDisplaysAsleep = console.reading.isLocked = true;
    const UUID id = phone->send(wire_payload::ClientAction{pressReturn});
    EXPECT_EQ(phone->perform(pressReturn).detail, "Waking Mac…");
    EXPECT_EQ(console.assertions, 1);
    console.reading.areDisplaysAsleep = false;
    EXPECT_EQ(phone->perform(pressReturn).detail, "Unlock Mac to continue");
    EXPECT_TRUE(phone->perform({.clientID = ClientID::mac, .behaviorID = "mac.systemMute"}).success);
    loop.advance(29s);
    console.reading.isLocked = false;
    EXPECT_TRUE(phone->awaitResult(id).success);

    for (const auto readiness : {displayOff, waking, HostInteractionReadiness::authenticationRequired, ready})
        EXPECT_EQ(phone->await<wire_payload::HostInteractionState>().readiness, readiness);
    EXPECT_EQ(context.eventsNamed(ObservabilityEventName::authenticationWait).size(), 1U);
    EXPECT_EQ(console.assertions, 0);
}

TEST(MacInteractionCoordinator, ItsEventsAndOutcomesCarryWhatTheyTell) {
    using Coordinator = MacInteractionCoordinator;
    using enum HostInteractionReadiness;
    ManualLoop loop;
    FakeConsole console;
    FakeInput input;
    console.reading.isLocked = true;
    Coordinator coordinator(loop, console, input);
    std::vector<Coordinator::Event> events;
    const Subscription listening =
        coordinator.onEvent().subscribe([&](const auto& event) { events.push_back(event); });
    coordinator.start();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(),
              (Coordinator::Event{.kind = Coordinator::Event::Kind::readinessChanged,
                                  .state = velk::HostInteractionState{authenticationRequired, 1}}));

    const auto action = [](int& failures) {
        return Coordinator::Action{.requestID = UUID::random(),
                                   .ownerID = "anna",
                                   .execute = [] {},
                                   .fail = [&failures](MacInteractionFailure) { ++failures; }};
    };
    int failures = 0;
    EXPECT_EQ(coordinator.perform(action(failures)).kind, Coordinator::Outcome::Kind::pending);
    EXPECT_EQ(coordinator.perform(action(failures)),
              (Coordinator::Outcome{.kind = Coordinator::Outcome::Kind::busy,
                                    .readiness = coordinator.readiness()}));
    coordinator.cancelPendingAction("anna");
    console.reading.isOnConsole = false;
    EXPECT_EQ(coordinator.perform(action(failures)),
              (Coordinator::Outcome{.kind = Coordinator::Outcome::Kind::failed,
                                    .failure = MacInteractionFailure::sessionUnavailable}));
    EXPECT_EQ(failures, 2);
}

TEST_F(Server, AWaitThatFailsSaysWhy) {
    const auto phone = pair("anna");
    const std::pair<ConsoleSession::Reading, const char*> cases[] = {
        {{.hasDisplay = true, .areDisplaysAsleep = true}, "The Mac display did not wake"},
        {{.hasDisplay = true, .isOnConsole = true, .isLocked = true}, "Unlock Mac to continue timed out"},
        {{}, "Unlock Mac to continue"}};
    for (const auto& [reading, detail] : cases) {
        console.reading = reading;
        EXPECT_EQ(phone->perform(pressReturn).detail, detail);
    }
    EXPECT_EQ(client->executions, 0);
}

TEST_F(Server, StaleAndReorderedSamplesAreDropped) {
    const auto phone = pair("anna");
    const std::pair<std::uint64_t, Duration> samples[] = {{5, 0ms},   {5, 0ms}, {4, 0ms},
                                                          {7, 300ms}, {6, 0ms}, {8, 200ms}};
    for (const auto& [sequence, age] : samples)
        phone->sendEnvelope({.messageID = UUID::random(),
                             .sentAt = loop.date() - age,
                             .sequence = sequence,
                             .payload = move});
    phone->sync();
    EXPECT_EQ(client->samples, 2);
}

TEST_F(Server, TheOrderGateKeepsOnlySoManyStreamsOfRegisteredClients) {
    const auto phone = pair("anna");
    std::uint64_t sequence = 0;
    const auto sample = [&](const ClientID& client, std::string behavior) {
        phone->sendEnvelope({.messageID = UUID::random(),
                             .sentAt = loop.date(),
                             .sequence = ++sequence,
                             .payload = ClientRealtime{{.clientID = client,
                                                        .behaviorID = std::move(behavior),
                                                        .interaction = {ClientInteractionType::dial, 1}}}});
    };
    for (int index = 0; index < 100; ++index)
        sample({"unknown." + std::to_string(index)}, "b");
    for (std::size_t index = 0; index + 1 < ControllerWireLimits::maximumRealtimeStreams; ++index)
        sample(ClientID::mac, "b" + std::to_string(index));
    sample(ClientID::mac, std::string(ControllerWireLimits::maximumRealtimeBehaviorIDBytes + 1, 'b'));
    sample(ClientID::mac, "last");
    sample(ClientID::mac, "one too many");
    sample(ClientID::mac, "b0");
    phone->sync();
    EXPECT_EQ(client->samples, static_cast<int>(ControllerWireLimits::maximumRealtimeStreams) + 1);
}

TEST_F(Server, ThePointerIsFreedHoweverItsHolderLetsGo) {
    const auto ben = pair("ben");
    std::unique_ptr<TestController> anna = pair("anna");
    auto& clients = server->routing().clients;
    const ClientID through = client->manifest().id;
    const std::function<void()> endings[] = {
        [&] { anna->send(stick(ClientInteractionType::joystickRelease, 99)); }, [&] { anna->disconnect(); },
        // The client goes away mid-drag: its release finds no adapter, or never comes.
        [&] {
            clients.remove(through);
            anna->send(stick(ClientInteractionType::joystickRelease));
        },
        [&] { clients.remove(through); }, [&] { server->forgetController("anna"); }};
    for (const auto& ending : endings) {
        clients.add(client);
        anna = connect("anna");
        anna->send(move);
        ben->send(move);
        EXPECT_EQ(ben->await<ControllerBusy>().ownerName, "anna");
        ending();
        loop.drain();
        EXPECT_EQ(server->routing().leases.holder(ControllerInteractionResource::pointer), nullptr);
    }
    EXPECT_TRUE(anna->awaitClose());
    EXPECT_FALSE(keychain.items.contains("anna"));
}

TEST_F(Server, AJoystickReleaseFreesOnlyALeaseTheJoystickTook) {
    server.emplace(context, HostServer::Platform{network, keychain, console, input,
                                                 [] { return HostPermissions(); }, "Desk"});
    RemoteInputRoute remoteInput(server->routing(), input);
    features.remoteInput = &remoteInput;
    server->routing().clients.add(client);
    server->start(features);
    loop.drain();
    const auto ben = pair("ben");
    pair("anna");
    // Its hello asks for remote input.
    const auto anna = connect("anna");
    const auto trackpad = [&](RemoteInputSessionPhase phase, UUID id) {
        anna->send(RemoteInputSession{{id, RemoteInputSurface::trackpad, phase}});
        return anna->await<wire_payload::RemoteInputSessionStatus>().state;
    };
    const auto isBenRefused = [&] {
        ben->send(move);
        return contains(ben->takeTypes(), std::string("controllerBusy"));
    };

    // Whether the trackpad came before the joystick or after, only its end lets go of the pointer.
    for (const bool joystickFirst : {false, true}) {
        const UUID id = UUID::random();
        if (joystickFirst)
            anna->send(move);
        EXPECT_EQ(trackpad(RemoteInputSessionPhase::begin, id), RemoteInputSessionState::active);
        anna->send(move);
        anna->send(stick(ClientInteractionType::joystickRelease));
        anna->send(ClientRealtime{{.clientID = {"nobody"},
                                   .behaviorID = "mac.joystick.pointer",
                                   .interaction = {ClientInteractionType::joystickRelease}}});
        anna->sync();
        EXPECT_TRUE(isBenRefused()) << joystickFirst;
        EXPECT_EQ(trackpad(RemoteInputSessionPhase::end, id), RemoteInputSessionState::ended);
        EXPECT_FALSE(isBenRefused()) << joystickFirst;
        ben->send(stick(ClientInteractionType::joystickRelease));
        ben->sync();
    }
}

TEST_F(Server, AConfigurationThatCannotBeStoredIsStillSent) {
    const auto phone = pair("anna");
    phone->takeTypes();
    auto configuration = server->catalog().configuration();
    configuration.bumpRevision();
    context.defaults.isFull = true;
    phone->send(ClientConfiguration{configuration});
    EXPECT_THAT(phone->takeTypes(), ElementsAre("clientConfiguration"));
    EXPECT_TRUE(server->catalog().configuration() == configuration);
}

TEST_F(Server, TheConfigurationFollowsTheCatalogAndNewerRevisions) {
    const auto phone = pair("anna");
    const ClientID custom{"org.example"};
    server->routing().clients.setInstalledManifests({{.id = custom, .displayName = "alpha"}});
    EXPECT_THAT(phone->takeTypes(),
                ElementsAre("clientConfiguration", "clientCatalog", "clientState", "clientState"));
    EXPECT_TRUE(server->catalog().states().front().clientID == custom);
    auto configuration = server->catalog().configuration();
    EXPECT_TRUE(configuration.enabledClients == (std::vector{ClientID::mac, custom}));

    configuration.enabledClients = {custom};
    phone->send(ClientConfiguration{configuration});
    EXPECT_THAT(phone->takeTypes(), IsEmpty());
    // One more client than may be stored, or a name one byte too long; and the most that may be.
    using Bounds = ControllerClientConfiguration;
    const auto filled = [&](std::size_t count, std::size_t lastBytes) {
        auto large = configuration;
        large.revision += 1;
        while (large.orderedClients.size() + 1 < count)
            large.orderedClients.push_back(ClientID{std::to_string(large.orderedClients.size())});
        large.orderedClients.push_back(ClientID{std::string(lastBytes, 'x')});
        return large;
    };
    const auto held = server->catalog().configuration();
    for (const auto& past : {filled(Bounds::maximumClients + 1, 1),
                             filled(Bounds::maximumClients, Bounds::maximumClientIDBytes + 1)}) {
        phone->send(ClientConfiguration{past});
        EXPECT_THAT(phone->takeTypes(), IsEmpty());
        EXPECT_TRUE(server->catalog().configuration() == held);
    }
    configuration = filled(Bounds::maximumClients, Bounds::maximumClientIDBytes);
    phone->send(ClientConfiguration{configuration});
    EXPECT_THAT(phone->takeTypes(), ElementsAre("clientConfiguration"));
    configuration.bumpRevision();
    phone->send(ClientConfiguration{configuration});
    EXPECT_THAT(phone->takeTypes(), ElementsAre("clientConfiguration"));
    launch();
    EXPECT_TRUE(server->catalog().configuration() == configuration);

    // A revision without a successor would leave the host's next own one at 0, below every controller's.
    auto last = configuration;
    last.enabledClients = {ClientID::mac};
    last.revision = std::numeric_limits<std::uint64_t>::max();
    const auto again = connect("anna");
    again->send(ClientConfiguration{last});
    EXPECT_THAT(again->takeTypes(), IsEmpty());
    server->routing().clients.setInstalledManifests({});
    EXPECT_EQ(server->catalog().configuration().revision, configuration.revision + 1);

    // Nor one far above the held one, from which the revisions would soon run out for everybody.
    again->takeTypes();
    for (const bool isTaken : {false, true}) {
        auto far = server->catalog().configuration();
        far.enabledClients = {ClientID::mac};
        far.revision += velk::ClientCatalog::largestRevisionStep + (isTaken ? 0 : 1);
        again->send(ClientConfiguration{far});
        EXPECT_EQ(again->takeTypes().size(), isTaken ? 1 : 0);
        EXPECT_EQ(server->catalog().configuration().revision == far.revision, isTaken);
    }

    // Nor does a stored one wrap: the host's change is made and kept, at the last revision.
    context.defaults.setEncoded("hostClientConfiguration.v1", last);
    launch();
    server->routing().clients.setInstalledManifests({});
    EXPECT_EQ(server->catalog().configuration().revision, last.revision);
    EXPECT_FALSE(contains(server->catalog().configuration().orderedClients, custom));
}

TEST_F(Server, AStoredConfigurationPastTheBoundsGivesWayToTheDefaultAtStart) {
    // As an earlier version kept it, whole.
    auto stored = ControllerClientConfiguration::default_();
    stored.revision = 7;
    while (stored.orderedClients.size() <= ControllerClientConfiguration::maximumClients)
        stored.orderedClients.push_back(ClientID{std::to_string(stored.orderedClients.size())});
    context.defaults.setEncoded("hostClientConfiguration.v1", stored);
    launch();
    auto expected = ControllerClientConfiguration::default_();
    expected.revision = stored.revision + 1;
    EXPECT_TRUE(server->catalog().configuration() == expected);
    EXPECT_TRUE(context.defaults.getEncoded<ControllerClientConfiguration>("hostClientConfiguration.v1") ==
                expected);
}

} // namespace
} // namespace velk::test
