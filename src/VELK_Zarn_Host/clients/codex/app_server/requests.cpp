#include "VELK_Zarn_Host/clients/codex/app_server/requests.hpp"

#include "VELK_Zarn_Host/clients/codex/non_blank.hpp"

#include <unordered_set>

namespace velk {
namespace {

constexpr int pageSize = 100;
constexpr int maximumPages = 20;

std::optional<std::string> textAt(const Json& object, std::string_view key) {
    return nonBlank(object[key].string());
}

template <typename Parsed>
std::vector<Parsed> parseEach(const Json& list, std::optional<Parsed> (*parse)(const Json&)) {
    std::vector<Parsed> accepted;
    for (const Json& element : list.elements()) {
        if (auto parsed = parse(element))
            accepted.push_back(std::move(*parsed));
    }
    return accepted;
}

std::optional<CodexListedThread> parseThread(const Json& json) {
    const auto id = textAt(json, "id");
    if (!id)
        return std::nullopt;
    CodexListedThread thread{
        .id = *id,
        .title = textAt(json, "name").value_or(textAt(json, "preview").value_or("Untitled task")),
        .cwd = json["cwd"].string().value_or(""),
        .statusType = json["status"]["type"].string()};
    if (const auto seconds = json[json["updatedAt"].number() ? "updatedAt" : "recencyAt"].number())
        thread.updatedAt = Date{*seconds};
    if (const Json::Array& turns = json["turns"].elements(); !turns.empty()) {
        thread.lastTurnID = turns.back()["id"].string();
        thread.lastTurnStatus = turns.back()["status"].string();
    }
    return thread;
}

std::optional<CodexReasoningEffortDescriptor> parseEffort(const Json& json) {
    const auto id = textAt(json, "reasoningEffort");
    if (!id)
        return std::nullopt;
    return CodexReasoningEffortDescriptor{*id, textAt(json, "description")};
}

std::optional<CodexServiceTierDescriptor> parseServiceTier(const Json& json) {
    const auto id = textAt(json, "id");
    const auto name = textAt(json, "name");
    if (!id || !name)
        return std::nullopt;
    return CodexServiceTierDescriptor{*id, *name, textAt(json, "description")};
}

std::optional<CodexModelDescriptor> parseModelDescriptor(const Json& json) {
    const auto id = textAt(json, "id");
    const auto displayName = textAt(json, "displayName");
    if (!id || !displayName)
        return std::nullopt;
    return CodexModelDescriptor{.id = *id,
                                .displayName = *displayName,
                                .description = textAt(json, "description"),
                                .isDefault = json["isDefault"].boolean().value_or(false),
                                .defaultReasoningEffort = textAt(json, "defaultReasoningEffort"),
                                .supportedReasoningEfforts =
                                    parseEach(json["supportedReasoningEfforts"], parseEffort),
                                .defaultServiceTierID = textAt(json, "defaultServiceTier"),
                                .serviceTiers = parseEach(json["serviceTiers"], parseServiceTier)};
}

/// ":read-only" is "Read Only".
std::string permissionTitle(std::string id) {
    id.erase(0, id.find_first_not_of(':'));
    id.erase(id.find_last_not_of(':') + 1);
    std::ranges::replace_if(id, [](char letter) { return letter == '_' || letter == '-'; }, ' ');
    return text::capitalized(text::join(text::split(id, ' '), " "));
}

std::optional<CodexPermissionDescriptor> parsePermission(const Json& json) {
    const auto id = textAt(json, "id");
    if (!id || json["allowed"].boolean() != true)
        return std::nullopt;
    return CodexPermissionDescriptor{*id, permissionTitle(*id), textAt(json, "description")};
}

} // namespace

Task<CodexAccount> readAccount(CodexAppServerServing& server) {
    const Json result = co_await server.request("account/read", Json::Object{{"refreshToken", false}});
    const Json& account = result["account"];
    co_return CodexAccount{.needsSignIn = result["requiresOpenaiAuth"].boolean() == true && account.isNull(),
                           .description = account[account["email"].string() ? "email" : "type"].string()};
}

namespace {

/// A page too large to read is asked for again in halves: long first messages can fill one of 100 tasks.
Task<Json> listPage(CodexAppServerServing& server, Json::Object& params) {
    for (int limit = pageSize;; limit /= 2) {
        params["limit"] = limit;
        try {
            co_return co_await server.request("thread/list", params);
        } catch (const CodexAppServerError& error) {
            if (error.code() != CodexAppServerFailure::responseTooLarge || limit == 1)
                throw;
        }
    }
}

} // namespace

Task<std::vector<CodexListedThread>> listThreads(CodexAppServerServing& server, bool useStateDbOnly) {
    Json::Object params{
        {"sourceKinds", Json::Array{"cli", "vscode", "exec", "appServer", "subAgent", "subAgentReview",
                                    "subAgentCompact", "subAgentThreadSpawn", "subAgentOther", "unknown"}},
        {"sortKey", "updated_at"},
        {"sortDirection", "desc"},
        {"limit", pageSize},
        {"archived", false},
        {"useStateDbOnly", useStateDbOnly}};
    std::vector<CodexListedThread> threads;
    std::unordered_set<std::string> seen;
    for (int page = 0; page < maximumPages; ++page) {
        const Json result = co_await listPage(server, params);
        for (CodexListedThread& thread : parseEach(result["data"], parseThread)) {
            if (seen.insert(thread.id).second)
                threads.push_back(std::move(thread));
        }
        const auto cursor = textAt(result, "nextCursor");
        if (!cursor)
            break;
        params["cursor"] = *cursor;
    }
    co_return threads;
}

Task<std::vector<CodexModelDescriptor>> loadModelCatalog(CodexAppServerServing& server) {
    const Json result =
        co_await server.request("model/list", Json::Object{{"limit", pageSize}, {"includeHidden", false}});
    co_return parseEach(result["data"], parseModelDescriptor);
}

Task<std::vector<CodexPermissionDescriptor>> loadPermissionProfiles(CodexAppServerServing& server,
                                                                    std::string cwd) {
    const Json result =
        co_await server.request("permissionProfile/list", Json::Object{{"cwd", cwd}, {"limit", pageSize}});
    co_return parseEach(result["data"], parsePermission);
}

} // namespace velk
