#pragma once

// Readers of the document that the desktop application keeps for each conversation. A document of an
// unexpected shape simply holds nothing.

#include "VELK_Zarn_Host/clients/codex/desktop/ipc_error.hpp"
#include "base/json.hpp"
#include "domain/agent/task_preview.hpp"

namespace velk {

using CodexUserInputAnswers = std::map<std::string, std::vector<std::string>>;

enum class ChatGPTThreadAttention { none, waitingForInput, waitingForApproval };
enum class ChatGPTApprovalKind { commandExecution, fileChange, permissions };

struct ChatGPTPendingApproval {
    /// Of any JSON type, and echoed as it was found.
    Json requestID;
    ChatGPTApprovalKind kind{};
    std::optional<Json> requestedPermissions;
};

struct ChatGPTPendingUserInput {
    /// Of any JSON type; `request.id` is its text.
    Json requestID;
    AgentUserInputRequest request;
};

ChatGPTThreadAttention threadAttentionInConversationState(const Json& state);
/// The newest one. Throws `noApprovalRequest` or `unsupportedApprovalRequest`.
ChatGPTPendingApproval pendingApprovalInConversationState(const Json& state);
/// The newest questionnaire. Throws `noUserInputRequest`.
ChatGPTPendingUserInput pendingUserInputInConversationState(const Json& state);

std::optional<std::string> permissionProfileInConversationState(const Json& state);
std::optional<std::string> serviceTierInConversationState(const Json& state);
std::optional<std::string> collaborationModeInConversationState(const Json& state);
/// The model settings that have to accompany a change of the collaboration mode.
Json collaborationSettingsInConversationState(const Json& state);

/// Throws `invalidUserInputResponse` unless every question has exactly one acceptable answer.
void validateUserInputAnswers(const CodexUserInputAnswers& answers,
                              const std::vector<AgentUserInputQuestion>& questions);

} // namespace velk
