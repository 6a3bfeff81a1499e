#pragma once

#include "domain/agent/claude_state.hpp"
#include "domain/agent/task_preview.hpp"

namespace velk {

VELK_ENUM(ClaudeApprovalDecision, approve, decline);

namespace claude_action {
struct ActivateSession {
    std::int64_t slotIndex = 0;
    std::string sessionID;
    std::uint64_t mappingRevision = 0;
    VELK_CASE(ActivateSession, slotIndex, sessionID, mappingRevision);
};
struct ActivateSessionByID {
    std::string sessionID;
    VELK_CASE(ActivateSessionByID, sessionID);
};
struct OpenNewTask {
    VELK_CASE(OpenNewTask);
};
struct SubmitComposer {
    std::optional<std::string> sessionID;
    VELK_CASE(SubmitComposer, sessionID);
};
struct RespondToApproval {
    std::optional<std::string> sessionID;
    ClaudeApprovalDecision decision{};
    VELK_CASE(RespondToApproval, sessionID, decision);
};
struct RequestTaskPreview {
    std::string sessionID;
    VELK_CASE(RequestTaskPreview, sessionID);
};
struct UpdateSessionSettings {
    std::string modelID;
    std::string reasoningEffort;
    VELK_CASE(UpdateSessionSettings, modelID, reasoningEffort);
};
struct UpdatePermissions {
    std::string permissionID;
    VELK_CASE(UpdatePermissions, permissionID);
};
struct UpdateFastMode {
    bool enabled = false;
    VELK_CASE(UpdateFastMode, enabled);
};
struct NavigateComposer {
    std::int64_t delta = 0;
    VELK_CASE(NavigateComposer, delta);
};
struct ActivateComposerControl {
    std::string targetID;
    std::optional<std::string> optionTitle;
    VELK_CASE(ActivateComposerControl, targetID, optionTitle);
};
struct CancelComposerControl {
    VELK_CASE(CancelComposerControl);
};
struct InvokeDesktopCommand {
    std::string commandID;
    VELK_CASE(InvokeDesktopCommand, commandID);
};
} // namespace claude_action

using ClaudeAction =
    std::variant<claude_action::ActivateSession, claude_action::ActivateSessionByID,
                 claude_action::OpenNewTask, claude_action::SubmitComposer, claude_action::RespondToApproval,
                 claude_action::RequestTaskPreview, claude_action::UpdateSessionSettings,
                 claude_action::UpdatePermissions, claude_action::UpdateFastMode,
                 claude_action::NavigateComposer, claude_action::ActivateComposerControl,
                 claude_action::CancelComposerControl, claude_action::InvokeDesktopCommand>;

VELK_ENUM(ClaudeActionFailure, claudeDesktopMissing, sessionUnavailable, staleSessionMapping,
          accessibilityDenied, composerUnavailable, noApprovalRequest, messagePreviewUnavailable,
          composerNavigationUnavailable, sessionSettingsUnavailable, desktopControlFailed,
          incompatibleVersion, timeout, internalFailure);

struct ClaudeActionResult {
    UUID requestID;
    bool success = false;
    std::optional<ClaudeActionFailure> failure;
    std::string message;
    std::optional<ClaudeStateSnapshot> resultingState;
    std::optional<AgentTaskPreview> taskPreview;
    VELK_RECORD(ClaudeActionResult, requestID, success, failure, message, resultingState, taskPreview);
};

} // namespace velk
