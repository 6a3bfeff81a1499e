#include "VELK_Zarn_Host/clients/codex/client_mapping.hpp"

#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "base/utility.hpp"
#include "domain/case_value.hpp"

namespace velk {
namespace {

using namespace codex_action;
using MaybeAction = std::optional<CodexAction>;

ClientServicePhase clientPhase(CodexServicePhase phase) {
    using enum ClientServicePhase;
    return caseValue(phase,
                     std::array{unavailable, starting, ready, authenticationRequired, incompatible, failed});
}

ClientResourcePhase clientPhase(CodexThreadPhase phase) {
    using enum ClientResourcePhase;
    return caseValue(
        phase, std::array{idle, idle, active, waitingForApproval, waitingForInput, completedUnread, failed});
}

ClientActionFailure clientFailure(CodexActionFailure failure) {
    switch (failure) {
    case CodexActionFailure::authenticationRequired:
        return ClientActionFailure::authenticationRequired;
    case CodexActionFailure::threadUnavailable:
    case CodexActionFailure::staleAgentMapping:
        return ClientActionFailure::targetNotFound;
    case CodexActionFailure::accessibilityDenied:
        return ClientActionFailure::permissionDenied;
    case CodexActionFailure::incompatibleVersion:
        return ClientActionFailure::incompatibleVersion;
    case CodexActionFailure::timeout:
        return ClientActionFailure::timeout;
    default:
        return ClientActionFailure::internalFailure;
    }
}

CodexAction openResource(const ClientAction& action, const CodexStateSnapshot& state) {
    if (action.targetID && usesRecentTaskOrder(action))
        return ActivateThread{*action.targetID};
    const auto* task =
        action.targetID ? findBy(state.agentSlots, &CodexThreadDescriptor::id, *action.targetID) : nullptr;
    if (!task)
        throw ClientActionError(ClientActionFailure::targetNotFound, "Codex task not found");
    return ActivateAgentSlot{task - state.agentSlots.data(), task->id, state.mappingRevision};
}

MaybeAction userInputResponse(const std::string& threadID, const Json& value) {
    const std::string requestID = value["requestID"].string().value_or("");
    const auto answers = tryFromJson<decltype(RespondToUserInput::answers)>(value["answers"]);
    if (requestID.empty() || !answers || answers->contains(""))
        return std::nullopt;
    return RespondToUserInput{threadID, requestID, *answers};
}

MaybeAction modelChange(const std::string& modelID, const CodexStateSnapshot& state) {
    const auto* model = findBy(state.modelCatalog, &CodexModelDescriptor::id, modelID);
    const auto effort = model ? reasoningEffortFor(*model, state.selectedReasoningEffort) : std::nullopt;
    return effort ? MaybeAction(UpdateThreadSettings{modelID, *effort}) : std::nullopt;
}

MaybeAction actionOfBehavior(const ClientAction& action, const CodexStateSnapshot& state) {
    const std::string& behavior = action.behaviorID;
    const std::map<std::string, CodexAction> plainActions{
        {"client.focus", InvokeDesktopCommand{"client.focus"}},
        {"realtimeVoice", InvokeDesktopCommand{"realtimeVoice"}},
        {"newTask", OpenNewTask{}},
        {"composer.submit", SubmitComposer{}},
        {"composer.toggleFastMode", UpdateFastMode{!state.isFastModeEnabled()}},
        {"approval.approve", RespondToApproval{CodexApprovalDecision::approve}},
        {"approval.decline", RespondToApproval{CodexApprovalDecision::decline}}};
    if (const CodexAction* plain = lookUp(plainActions, behavior))
        return *plain;
    if (const auto slotIndex = visibleSlotIndex(behavior))
        return ActivateVisibleSlot{*slotIndex};

    if (const auto& target = action.targetID) {
        if (behavior == "resource.preview")
            return RequestThreadPreview{*target};
        if (behavior == "resource.userInput.respond")
            return userInputResponse(*target, action.value.value_or(Json()));
    }
    if (const auto& option = action.interaction.optionID) {
        if (behavior == "settings.model")
            return modelChange(*option, state);
        if (behavior == "settings.reasoning" && state.selectedModelID)
            return UpdateThreadSettings{*state.selectedModelID, *option};
        if (behavior == "settings.permissions")
            return UpdatePermissions{*option};
        if (behavior == "client.navigationJoystick")
            return InvokeDesktopCommand{*option};
    }
    return std::nullopt;
}

} // namespace

ClientStateSnapshot codexClientState(const CodexStateSnapshot& state) {
    std::vector<ClientResource> resources;
    for (const CodexThreadDescriptor& task : state.agentSlots)
        resources.push_back({task.id, boundedTaskTitle(task.title), boundedTaskFolder(task.cwd),
                             task.updatedAt, clientPhase(task.phase)});
    assignTaskPositions(resources);
    return {.clientID = ClientID::codex,
            .servicePhase = clientPhase(state.service.phase),
            .detail = state.service.detail,
            .runtimeVersion = state.service.runtimeVersion,
            .resources = std::move(resources),
            .selectedResourceID = state.selectedThreadID,
            .mappingRevision = state.mappingRevision,
            .behaviorStates = agentBehaviorStates(state.modelCatalog, state.selectedModelID,
                                                  state.selectedReasoningEffort, state.permissionCatalog,
                                                  state.selectedPermissionID, state.isFastModeEnabled()),
            .sequence = state.sequence};
}

CodexAction codexActionFor(const ClientAction& action, const CodexStateSnapshot& state) {
    validateAgentAction(action, ClientID::codex, state.mappingRevision);
    if (action.behaviorID == "resource.open")
        return openResource(action, state);
    if (auto translated = actionOfBehavior(action, state))
        return std::move(*translated);
    throw ClientActionError(ClientActionFailure::unsupportedAction,
                            "Codex does not support " + action.behaviorID);
}

ClientActionResult clientActionResult(const CodexActionResult& result) {
    return {.requestID = result.requestID,
            .clientID = ClientID::codex,
            .success = result.success,
            .detail = result.message,
            .failure = result.failure ? std::optional(clientFailure(*result.failure)) : std::nullopt,
            .resultingState = result.resultingState ? std::optional(codexClientState(*result.resultingState))
                                                    : std::nullopt,
            .taskPreview = result.threadPreview};
}

} // namespace velk
