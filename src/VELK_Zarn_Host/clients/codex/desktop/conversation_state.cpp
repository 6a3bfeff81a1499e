#include "VELK_Zarn_Host/clients/codex/desktop/conversation_state.hpp"

#include "base/text.hpp"
#include "base/utility.hpp"

#include <set>

namespace velk {
namespace {

constexpr std::string_view questionnaireMethod = "item/tool/requestUserInput";
constexpr std::string_view elicitationMethod = "mcpServer/elicitation/request";
constexpr std::size_t maximumAnswerLength = 4096;

std::optional<ChatGPTApprovalKind> approvalKind(const Json& request) {
    const auto method = request["method"].stringView();
    if (method == "item/commandExecution/requestApproval")
        return ChatGPTApprovalKind::commandExecution;
    if (method == "item/fileChange/requestApproval")
        return ChatGPTApprovalKind::fileChange;
    if (method == "item/permissions/requestApproval")
        return ChatGPTApprovalKind::permissions;
    return std::nullopt;
}

bool asksForApproval(const Json& request) {
    return approvalKind(request).has_value();
}

bool asksQuestions(const Json& request) {
    return request["method"].stringView() == questionnaireMethod;
}

bool asksForInput(const Json& request) {
    return asksQuestions(request) || request["method"].stringView() == elicitationMethod;
}

/// A request without an id cannot be answered.
const Json* newestAnswerable(const Json& state, bool (*isWanted)(const Json&)) {
    const Json::Array& requests = state["requests"].elements();
    const auto found = std::find_if(requests.rbegin(), requests.rend(), [&](const Json& request) {
        return request.find("id") && isWanted(request);
    });
    return found == requests.rend() ? nullptr : &*found;
}

/// Null when none is a string.
Json firstString(std::initializer_list<std::reference_wrapper<const Json>> alternatives) {
    for (const Json& value : alternatives) {
        if (value.stringView())
            return value;
    }
    return {};
}

std::optional<std::string> trimmedText(const Json& value) {
    const std::string_view content = text::trimmed(value.stringView().value_or(""));
    return content.empty() ? std::nullopt : std::optional<std::string>(content);
}

AgentUserInputQuestion parseQuestion(const Json& json) {
    AgentUserInputQuestion question{.id = json["id"].string().value_or(""),
                                    .header = json["header"].string().value_or(""),
                                    .question = json["question"].string().value_or(""),
                                    .allowsOther = json["isOther"].boolean().value_or(false),
                                    .isSecret = json["isSecret"].boolean().value_or(false)};
    for (const Json& option : json["options"].elements()) {
        if (const auto label = option["label"].string())
            question.options.push_back({*label, option["description"].string().value_or("")});
    }
    return question;
}

bool accepts(const AgentUserInputQuestion& question, const std::vector<std::string>& answer) {
    return answer.size() == 1 && !text::trimmed(answer[0]).empty() &&
           text::characterCount(answer[0]) <= maximumAnswerLength &&
           (question.allowsOther || findBy(question.options, &AgentUserInputOption::label, answer[0]));
}

} // namespace

ChatGPTThreadAttention threadAttentionInConversationState(const Json& state) {
    const Json::Array& requests = state["requests"].elements();
    if (std::ranges::any_of(requests, asksForApproval))
        return ChatGPTThreadAttention::waitingForApproval;
    return std::ranges::any_of(requests, asksForInput) ? ChatGPTThreadAttention::waitingForInput
                                                       : ChatGPTThreadAttention::none;
}

ChatGPTPendingApproval pendingApprovalInConversationState(const Json& state) {
    const Json* request = newestAnswerable(state, asksForApproval);
    if (!request) {
        throw ChatGPTIPCError(newestAnswerable(state, asksForInput)
                                  ? ChatGPTIPCFailure::unsupportedApprovalRequest
                                  : ChatGPTIPCFailure::noApprovalRequest);
    }
    ChatGPTPendingApproval approval{(*request)["id"], *approvalKind(*request)};
    const Json* permissions = (*request)["params"].find("permissions");
    if (permissions && approval.kind == ChatGPTApprovalKind::permissions)
        approval.requestedPermissions = *permissions;
    return approval;
}

ChatGPTPendingUserInput pendingUserInputInConversationState(const Json& state) {
    const Json* request = newestAnswerable(state, asksQuestions);
    if (!request)
        throw ChatGPTIPCError(ChatGPTIPCFailure::noUserInputRequest);
    const Json& id = (*request)["id"];
    ChatGPTPendingUserInput pending{id, {.id = id.string().value_or(id.dump())}};
    for (const Json& question : (*request)["params"]["questions"].elements())
        pending.request.questions.push_back(parseQuestion(question));
    return pending;
}

std::optional<std::string> permissionProfileInConversationState(const Json& state) {
    const Json& settings = state["latestThreadSettings"];
    return trimmedText(firstString({settings["permissions"], settings["activePermissionProfile"]["id"],
                                    state["currentPermissions"]["activePermissionProfile"]["id"]}));
}

std::optional<std::string> serviceTierInConversationState(const Json& state) {
    return trimmedText(state["latestThreadSettings"]["serviceTier"]);
}

std::optional<std::string> collaborationModeInConversationState(const Json& state) {
    return trimmedText(firstString({state["latestCollaborationMode"]["mode"],
                                    state["latestThreadSettings"]["collaborationMode"]["mode"]}));
}

Json collaborationSettingsInConversationState(const Json& state) {
    const Json& mode = state["latestCollaborationMode"]["settings"];
    const Json& thread = state["latestThreadSettings"];
    return Json::Object{{"model", firstString({mode["model"], state["latestModel"], thread["model"]})},
                        {"reasoning_effort", firstString({mode["reasoning_effort"],
                                                          state["latestReasoningEffort"], thread["effort"]})},
                        {"developer_instructions", nullptr}};
}

void validateUserInputAnswers(const CodexUserInputAnswers& answers,
                              const std::vector<AgentUserInputQuestion>& questions) {
    std::set<std::string_view> seen;
    const auto isAnswered = [&](const AgentUserInputQuestion& question) {
        const auto* answer = lookUp(answers, question.id);
        return seen.insert(question.id).second && answer && accepts(question, *answer);
    };
    if (answers.size() != questions.size() || !std::ranges::all_of(questions, isAnswered))
        throw ChatGPTIPCError(ChatGPTIPCFailure::invalidUserInputResponse);
}

} // namespace velk
