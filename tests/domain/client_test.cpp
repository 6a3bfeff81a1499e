#include "base/text.hpp"
#include "base/utility.hpp"
#include "domain/client/action.hpp"
#include "domain/client/built_in_manifests.hpp"
#include "domain/client/client_configuration.hpp"
#include "domain/link/hello.hpp"
#include "support/expectations.hpp"

#include <cmath>

namespace velk {
namespace resources {
std::string_view expectedCatalog();
}

namespace {

TEST(BuiltInManifests, MatchTheCatalogThatControllersExpect) {
    const Json catalog = Json::parse(resources::expectedCatalog());
    const auto& manifests = BuiltInClientManifests::all();
    ASSERT_EQ(manifests.size(), catalog.elements().size());
    for (std::size_t index = 0; index < manifests.size(); ++index)
        test::expectJsonForm(manifests[index], catalog.elements()[index].dump());
}

TEST(BuiltInManifests, CarryTheSharedBehaviorsAsTheyStand) {
    namespace shared = BuiltInClientManifests;
    std::vector<ControlBehaviorDescriptor> behaviors{
        shared::dictationBehavior(),      shared::navigationJoystickBehavior(),
        shared::navigateBackBehavior(),   shared::navigateForwardBehavior(),
        shared::toggleSidebarBehavior(),  shared::clientSwitcherBehavior(),
        shared::clientFocusBehavior(),    shared::newTaskBehavior(),
        shared::openResourceBehavior(),   shared::previewResourceBehavior(),
        shared::submitComposerBehavior(), shared::approveBehavior(),
        shared::declineBehavior()};
    std::vector<std::string> settingIDs;
    for (const ControlBehaviorDescriptor& behavior : shared::settingsBehaviors()) {
        EXPECT_EQ(behavior.compatibleControlTypes, std::set{ControlType::dial});
        settingIDs.push_back(behavior.id);
        behaviors.push_back(behavior);
    }
    EXPECT_EQ(settingIDs,
              (std::vector<std::string>{"settings.model", "settings.reasoning", "settings.permissions"}));

    // The manifests match the catalog, so each shared value is right where a manifest holds it unchanged.
    for (const ControlBehaviorDescriptor& behavior : behaviors) {
        std::size_t holders = 0;
        for (const ClientManifest& manifest : shared::all()) {
            if (const auto* held = findBy(manifest.behaviors, &ControlBehaviorDescriptor::id, behavior.id)) {
                EXPECT_TRUE(*held == behavior) << behavior.id << " in " << manifest.id.rawValue;
                ++holders;
            }
        }
        EXPECT_GE(holders, 2U) << behavior.id;
    }
    EXPECT_TRUE(shared::agentSettings() == shared::codex().settings);
    EXPECT_EQ(shared::agentSettings().size(), 3U);
}

TEST(ClientManifest, NeedsNoPresentationMetadataButKnownControls) {
    Json::Object json = toJson(BuiltInClientManifests::cursor()).members();
    json.erase("presentationMetadata");
    EXPECT_TRUE(fromJson<ClientManifest>(json).presentationMetadata.empty());

    json["defaultAssignments"] = R"({"acrylic6":{"behaviorID":"x"}})"_json;
    const auto error = test::thrownBy<JsonError>([&] { fromJson<ClientManifest>(json); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), "Unknown control ID acrylic6");
    EXPECT_EQ(error->path(), "defaultAssignments");

    // Read in the order of the fields: what comes first is reported first.
    json.erase("id");
    const auto missing = test::thrownBy<JsonError>([&] { fromJson<ClientManifest>(json); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), JsonError::Kind::keyNotFound);
    EXPECT_EQ(missing->path(), "id");
}

TEST(ClientID, ACustomClientIsNamedAfterItsLastPieceAndStepsLikeTheFirst) {
    for (const auto& [id, name] :
         {std::pair{"acme.myAdapter", "Myadapter"}, {"a..b.", "B"}, {"...", "..."}, {"", ""}})
        EXPECT_EQ(ClientID{id}.displayName(), name);
    EXPECT_EQ(ClientID{"tool"}.next(), ClientID::codex);
    EXPECT_EQ(ClientID{"tool"}.previous(), ClientID::cursor);
    EXPECT_EQ(ClientID::cursor.next(), ClientID::mac);
}

TEST(Identifiers, HashByTheirRawValueAsTheyCompare) {
    const auto hashesAsRaw = [](const auto& identifier) {
        using Identifier = std::remove_cvref_t<decltype(identifier)>;
        const std::unordered_set<Identifier> set{identifier, Identifier{identifier.rawValue}};
        return set.size() == 1 &&
               std::hash<Identifier>{}(identifier) == std::hash<std::string>{}(identifier.rawValue);
    };
    EXPECT_TRUE(hashesAsRaw(ClientID{"org.example.custom"}));
    EXPECT_TRUE(hashesAsRaw(ControllerFeatureID::remoteInput));
    EXPECT_TRUE(hashesAsRaw(HelperCapability{"somethingNewer"}));
}

TEST(ClosedRange, NeedsTwoOrderedBounds) {
    EXPECT_TRUE((tryDecodeJson<ClosedRange>(R"([1,1,"unread"])") == ClosedRange{1, 1}));
    EXPECT_FALSE(tryDecodeJson<ClosedRange>("[1]"));
    EXPECT_FALSE(tryDecodeJson<ClosedRange>("[2,1]"));
}

TEST(ClientInteraction, HoldsExactlyTheFieldsOfItsType) {
    using Type = ClientInteractionType;
    const std::pair<ClientInteraction, bool> cases[]{
        {ClientInteraction::activate(), true},
        {{.type = Type::joystickRelease, .x = 0}, false},
        {{.type = Type::dial, .delta = 0}, true},
        {{.type = Type::dial}, false},
        {{.type = Type::dial, .delta = 1, .optionID = "o"}, false},
        {{.type = Type::select, .optionID = "o"}, true},
        {{.type = Type::select, .optionID = ""}, false},
        {{.type = Type::joystickMove, .x = 1, .y = -1}, true},
        {{.type = Type::joystickMove, .x = 1.0000001, .y = 0}, false},
        {{.type = Type::joystickMove, .x = 0, .y = NAN}, false},
        {{.type = Type::joystickMove, .x = 0}, false},
    };
    for (const auto& row : cases)
        EXPECT_EQ((ClientAction{.behaviorID = "b", .interaction = row.first}.isValid()), row.second)
            << &row - cases;
}

TEST(ClientAction, IdentifiersAreLimitedInPerceivedCharacters) {
    const auto accented = [](std::size_t count) {
        return text::join(std::vector<std::string>(count, "e\u0301"), "");
    };
    EXPECT_TRUE((ClientAction{.behaviorID = accented(128), .targetID = accented(4096)}.isValid()));
    EXPECT_FALSE(ClientAction{.behaviorID = accented(129)}.isValid());
    EXPECT_FALSE((ClientAction{.behaviorID = "b", .targetID = accented(4097)}.isValid()));
    EXPECT_FALSE(ClientAction{}.isValid());
}

std::string names(const std::vector<ClientID>& clients) {
    std::string joined;
    for (const ClientID& client : clients)
        joined += client.rawValue;
    return joined;
}

ControllerClientConfiguration configuration(std::string_view ordered, std::string_view enabled) {
    ControllerClientConfiguration result;
    for (const char letter : ordered)
        result.orderedClients.push_back({{letter}});
    for (const char letter : enabled)
        result.enabledClients.push_back({{letter}});
    return result;
}

TEST(ClientConfiguration, IsNormalisedByDecoding) {
    EXPECT_TRUE(decodeJson<ControllerClientConfiguration>(
                    R"({"version":8,"orderedClients":["a","a","b"],"enabledClients":["b","a","x","b"]})") ==
                configuration("ab", "ba"));
}

TEST(ClientConfiguration, IsNormalisedWhenMadeAndWritesItsKeysInTheirOrder) {
    const ControllerClientConfiguration made(3, {{"a"}, {"a"}, {"b"}}, {{"b"}, {"x"}, {"a"}, {"b"}}, 7);
    auto expected = configuration("ab", "ba");
    expected.version = 3;
    expected.revision = 7;
    EXPECT_TRUE(made == expected);

    // Stored defaults and the link both take this text.
    EXPECT_EQ(encodeJson(ControllerClientConfiguration::default_()),
              R"({"version":8,"orderedClients":["mac","codex","claude","cursor"],)"
              R"("enabledClients":["mac","codex","claude","cursor"],"revision":0})");
    EXPECT_EQ(encodeJson(ControllerClientConfiguration()),
              R"({"version":8,"orderedClients":[],"enabledClients":[],"revision":0})");
    EXPECT_EQ(
        encodeJson(ControllerClientConfiguration(), {.pretty = true}),
        "{\n  \"version\": 8,\n  \"orderedClients\": [],\n  \"enabledClients\": [],\n  \"revision\": 0\n}");
}

TEST(ClientConfiguration, SwitchingPlacesTheClientInTheOrder) {
    auto edited = configuration("abcd", "ac");
    edited.setEnabled(true, {"d"});
    EXPECT_TRUE(edited == configuration("adbc", "acd"));
    edited.setEnabled(false, edited.orderedClients.front());
    edited.setEnabled(false, {"b"});
    EXPECT_TRUE(edited == configuration("dbca", "cd"));
}

TEST(ClientConfiguration, MovesWithinTheEnabledGroup) {
    const std::tuple<std::set<std::size_t>, std::int64_t, const char*> cases[]{
        {{0}, 2, "bacdx"}, {{2}, -1, "cabdx"}, {{0, 2}, 99, "bdacx"}, {{}, 0, "abcdx"}, {{4}, 0, "axbcd"}};
    for (const auto& [sources, destination, order] : cases) {
        auto edited = configuration("axbcd", "dcba");
        edited.moveEnabledClients(sources, destination);
        EXPECT_EQ(names(edited.orderedClients), order);
        EXPECT_EQ(names(edited.enabledClients), "dcba");
    }
}

TEST(ClientConfiguration, StepsAroundTheEnabledClients) {
    const std::tuple<const char*, int, const char*> cases[]{
        {"a", 0, "b"}, {"c", 1, "a"}, {"a", -5, "c"}, {"x", 1, "a"}, {"x", -1, "c"}};
    for (const auto& [from, direction, to] : cases)
        EXPECT_EQ(configuration("axbc", "cab").adjacentEnabledClient(ClientID{from}, direction),
                  ClientID{to});
    EXPECT_FALSE(configuration("a", "").adjacentEnabledClient({}, 1));
}

TEST(ClientConfiguration, OnlyANewerCopyWins) {
    const auto local = configuration("a", "a");
    auto remote = configuration("b", "b");
    EXPECT_TRUE(ControllerClientConfiguration::merged(local, remote) == local);
    remote.bumpRevision();
    EXPECT_TRUE(ControllerClientConfiguration::merged(local, remote) == remote);
}

} // namespace
} // namespace velk
