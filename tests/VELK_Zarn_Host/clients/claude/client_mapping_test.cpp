#include "VELK_Zarn_Host/clients/claude/client_mapping.hpp"
#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "base/identifier.hpp"
#include "support/expectations.hpp"

namespace velk {
namespace {

const ClaudeStateSnapshot state{
    .service = {ClaudeServicePhase::accessibilityRequired, "1.4", "2.0.10", "2 Claude Desktop tasks"},
    .sessions = {{.id = "a", .updatedAt = {1}},
                 {.id = "b", .updatedAt = {2}, .phase = ClaudeSessionPhase::failed}},
    .selectedSessionID = "b",
    .mappingRevision = 7,
    .modelCatalog = {{.id = "claude-opus-4-5", .displayName = "Opus 4.5"}}};

TEST(ClientMapping, PresentsTheSnapshotInTheCommonModel) {
    const ClientStateSnapshot client = claudeClientState(state);
    EXPECT_EQ(client.servicePhase, ClientServicePhase::permissionRequired);
    EXPECT_EQ(client.runtimeVersion, "1.4");
    EXPECT_EQ(client.resources.at(1).phase, ClientResourcePhase::failed);
    EXPECT_EQ(toJson(client.resources.at(1).metadata),
              R"({"task.sidebarIndex":"1","task.recentIndex":"0"})"_json);
}

TEST(ClientMapping, SendsNoTaskWhoseIdIsNone) {
    const std::string longest(maximumIdentifierBytes, 'i');
    const ClientStateSnapshot client = claudeClientState(
        {.sessions = {{.id = ""}, {.id = longest}, {.id = longest + "o"}, {.id = "local_b"}}});
    ASSERT_EQ(client.resources.size(), 2u);
    EXPECT_EQ(client.resources[0].id, longest);
    EXPECT_EQ(client.resources[1].id, "local_b");
}

TEST(ClientMapping, CutsTitlesAndFoldersAtWholeCharacters) {
    using namespace TaskTextLimits;
    const auto repeated = [](std::string_view text, std::size_t count) {
        std::string result;
        for (std::size_t index = 0; index < count; ++index)
            result += text;
        return result;
    };
    // Four bytes each, and five.
    const std::string emoji = "\U0001F600";
    const std::string accented = "e\u0301\u0301";
    static_assert(maximumTitleBytes == 4 * maximumTitleCharacters);
    const std::string folder = "/" + std::string(maximumFolderBytes - 1, 'f');
    // Given, and sent.
    const std::pair<ClaudeSessionDescriptor, ClientResource> cases[] = {
        {{.title = repeated(emoji, maximumTitleCharacters), .cwd = folder},
         {.title = repeated(emoji, maximumTitleCharacters), .subtitle = folder}},
        {{.title = std::string(maximumTitleCharacters + 1, 'x'), .cwd = folder + "\u00E9"},
         {.title = std::string(maximumTitleCharacters, 'x'), .subtitle = folder}},
        {{.title = repeated(accented, maximumTitleBytes / 5 + 1)},
         {.title = repeated(accented, maximumTitleBytes / 5)}},
    };
    for (const auto& [session, sent] : cases) {
        auto named = session;
        named.id = "local_a";
        const ClientResource resource = claudeClientState({.sessions = {named}}).resources.at(0);
        EXPECT_EQ(resource.title, sent.title);
        EXPECT_EQ(resource.subtitle, sent.subtitle);
    }
}

TEST(ClientMapping, TranslatesOrRefusesActions) {
    const Json recent = R"({"taskKeyOrder":"recent"})"_json;
    const auto option = [](const char* id) { return ClientInteraction{.optionID = id}; };
    const ClientID& id = ClientID::claude;
    const std::pair<ClientAction, std::string_view> cases[] = {
        {{id, "client.slot.0", "b", 7},
         R"({"activateSession":{"mappingRevision":7,"sessionID":"b","slotIndex":1}})"},
        {{id, "client.slot.2"}, "Claude does not support client.slot.2"},
        {{id, "resource.open", "a", 6}, "Task mapping changed; refresh and try again"},
        {{id, "resource.open", "a", 6, {}, recent}, R"({"activateSessionByID":{"sessionID":"a"}})"},
        {{id, "resource.open", "x", 7, {}, recent}, "Claude task not found"},
        {{id, "approval.decline"}, R"({"respondToApproval":{"decision":"decline","sessionID":"b"}})"},
        {{id, "settings.model", {}, {}, option("claude-opus-4-5")},
         R"({"activateComposerControl":{"optionTitle":"Opus 4.5","targetID":"model"}})"},
        {{id, "settings.model", {}, {}, option("other")}, "Claude does not support settings.model"},
        {{id, "settings.reasoning", {}, {}, option("high")},
         R"({"activateComposerControl":{"optionTitle":"High","targetID":"reasoning"}})"},
        {{id, "client.navigationJoystick", {}, {}, option("navigateBack")},
         R"({"invokeDesktopCommand":{"commandID":"navigateBack"}})"},
        {{ClientID::codex, "newTask"}, "Wrong adapter"},
    };
    for (const auto& [action, expected] : cases) {
        std::string translated;
        const auto failure =
            test::failureOf([&] { translated = encodeJson(claudeActionFor(action, state)); });
        EXPECT_EQ(translated.empty() ? failure : translated, expected);
    }
}

} // namespace
} // namespace velk
