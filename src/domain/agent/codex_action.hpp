#pragma once

#include "domain/agent/codex_state.hpp"
#include "domain/agent/task_preview.hpp"

namespace velk {

VELK_ENUM(CodexApprovalDecision, approve, decline);

namespace codex_action {
struct ActivateVisibleSlot {
    std::int64_t slotIndex = 0;
    VELK_CASE(ActivateVisibleSlot, slotIndex);
};
struct ActivateAgentSlot {
    std::int64_t slotIndex = 0;
    std::string threadID;
    std::uint64_t mappingRevision = 0;
    VELK_CASE(ActivateAgentSlot, slotIndex, threadID, mappingRevision);
};
struct ActivateThread {
    std::string threadID;
    VELK_CASE(ActivateThread, threadID);
};
struct OpenNewTask {
    VELK_CASE(OpenNewTask);
};
struct SubmitComposer {
    VELK_CASE(SubmitComposer);
};
struct StartDictation {
    VELK_CASE(StartDictation);
};
struct StopDictation {
    VELK_CASE(StopDictation);
};
struct StartIPhoneDictation {
    VELK_CASE(StartIPhoneDictation);
};
struct FinishIPhoneDictation {
    Bytes audioData;
    std::string fileExtension;
    VELK_CASE(FinishIPhoneDictation, audioData, fileExtension);
};
struct CancelDictation {
    VELK_CASE(CancelDictation);
};
struct SendPendingDictation {
    VELK_CASE(SendPendingDictation);
};
struct SelectTranscriptionInput {
    std::string deviceID;
    VELK_CASE(SelectTranscriptionInput, deviceID);
};
struct SelectTranscriptionEngine {
    TranscriptionProviderID providerID{};
    VELK_CASE(SelectTranscriptionEngine, providerID);
};
struct SelectTranscriptionModel {
    std::string modelID;
    VELK_CASE(SelectTranscriptionModel, modelID);
};
struct DownloadTranscriptionModel {
    std::string modelID;
    VELK_CASE(DownloadTranscriptionModel, modelID);
};
struct RemoveTranscriptionModel {
    std::string modelID;
    VELK_CASE(RemoveTranscriptionModel, modelID);
};
struct UpdateThreadSettings {
    std::string modelID;
    std::string reasoningEffort;
    VELK_CASE(UpdateThreadSettings, modelID, reasoningEffort);
};
struct UpdatePermissions {
    std::string permissionID;
    VELK_CASE(UpdatePermissions, permissionID);
};
struct UpdateFastMode {
    bool enabled = false;
    VELK_CASE(UpdateFastMode, enabled);
};
struct RespondToApproval {
    CodexApprovalDecision decision{};
    VELK_CASE(RespondToApproval, decision);
};
struct RequestThreadPreview {
    std::string threadID;
    VELK_CASE(RequestThreadPreview, threadID);
};
struct RespondToUserInput {
    std::string threadID;
    std::string requestID;
    std::map<std::string, std::vector<std::string>> answers;
    VELK_CASE(RespondToUserInput, threadID, requestID, answers);
};
struct NavigateComposer {
    std::int64_t delta = 0;
    VELK_CASE(NavigateComposer, delta);
};
struct ActivateComposerControl {
    VELK_CASE(ActivateComposerControl);
};
struct CancelComposerControl {
    VELK_CASE(CancelComposerControl);
};
struct InvokeDesktopCommand {
    std::string commandID;
    VELK_CASE(InvokeDesktopCommand, commandID);
};
} // namespace codex_action

using CodexAction = std::variant<
    codex_action::ActivateVisibleSlot, codex_action::ActivateAgentSlot, codex_action::ActivateThread,
    codex_action::OpenNewTask, codex_action::SubmitComposer, codex_action::StartDictation,
    codex_action::StopDictation, codex_action::StartIPhoneDictation, codex_action::FinishIPhoneDictation,
    codex_action::CancelDictation, codex_action::SendPendingDictation, codex_action::SelectTranscriptionInput,
    codex_action::SelectTranscriptionEngine, codex_action::SelectTranscriptionModel,
    codex_action::DownloadTranscriptionModel, codex_action::RemoveTranscriptionModel,
    codex_action::UpdateThreadSettings, codex_action::UpdatePermissions, codex_action::UpdateFastMode,
    codex_action::RespondToApproval, codex_action::RequestThreadPreview, codex_action::RespondToUserInput,
    codex_action::NavigateComposer, codex_action::ActivateComposerControl,
    codex_action::CancelComposerControl, codex_action::InvokeDesktopCommand>;

VELK_ENUM(CodexActionFailure, desktopRuntimeMissing, authenticationRequired, threadUnavailable,
          chatGPTMissing, accessibilityDenied, staleAgentMapping, shortcutVerificationFailed,
          appServerFailure, transcriptionUnavailable, microphonePermissionDenied, noPendingTranscript,
          composerNavigationUnavailable, threadSettingsUnavailable, noApprovalRequest,
          unsupportedApprovalRequest, approvalResponseFailed, noUserInputRequest, staleUserInputRequest,
          invalidUserInputResponse, userInputResponseFailed, messagePreviewUnavailable,
          keyboardShortcutUnavailable, incompatibleVersion, timeout, internalFailure);

struct CodexActionResult {
    UUID requestID;
    bool success = false;
    std::optional<CodexActionFailure> failure;
    std::string message;
    std::optional<CodexStateSnapshot> resultingState;
    std::optional<AgentTaskPreview> threadPreview;
    VELK_RECORD(CodexActionResult, requestID, success, failure, message, resultingState, threadPreview);
};

} // namespace velk
