#include "VELK_Zarn_Host/clients/claude/client_mapping.hpp"

#include "VELK_Zarn_Host/core/agent_client_mapping.hpp"
#include "base/identifier.hpp"
#include "base/text.hpp"
#include "base/utility.hpp"
#include "domain/case_value.hpp"

namespace velk {
namespace {

using namespace claude_action;
using MaybeAction = std::optional<ClaudeAction>;

/// These behaviours are the desktop commands of the same names.
constexpr std::string_view commandBehaviors[] = {"client.focus", "realtimeVoice", "composer.togglePlanMode",
                                                 "toggleSidebar"};

ClientServicePhase clientPhase(ClaudeServicePhase phase) {
    using enum ClientServicePhase;
    return caseValue(phase, std::array{unavailable, ready, permissionRequired, failed});
}

ClientResourcePhase clientPhase(ClaudeSessionPhase phase) {
    using enum ClientResourcePhase;
    return caseValue(phase,
                     std::array{idle, active, waitingForApproval, waitingForInput, completedUnread, failed});
}

ClientActionFailure clientFailure(ClaudeActionFailure failure) {
    switch (failure) {
    case ClaudeActionFailure::sessionUnavailable:
    case ClaudeActionFailure::staleSessionMapping:
        return ClientActionFailure::targetNotFound;
    case ClaudeActionFailure::accessibilityDenied:
        return ClientActionFailure::permissionDenied;
    case ClaudeActionFailure::incompatibleVersion:
        return ClientActionFailure::incompatibleVersion;
    case ClaudeActionFailure::timeout:
        return ClientActionFailure::timeout;
    default:
        return ClientActionFailure::internalFailure;
    }
}

std::optional<ActivateSession> slotOfTarget(const ClientAction& action, const ClaudeStateSnapshot& state) {
    const auto* session = findBy(state.sessions, &ClaudeSessionDescriptor::id, action.targetID);
    if (!session)
        return std::nullopt;
    return ActivateSession{session - state.sessions.data(), session->id, state.mappingRevision};
}

ClaudeAction openResource(const ClientAction& action, const ClaudeStateSnapshot& state) {
    const auto slot = slotOfTarget(action, state);
    if (!slot)
        throw ClientActionError(ClientActionFailure::targetNotFound, "Claude task not found");
    return usesRecentTaskOrder(action) ? ClaudeAction(ActivateSessionByID{slot->sessionID}) : *slot;
}

MaybeAction actionOfOption(std::string_view behavior, const std::string& option,
                           const ClaudeStateSnapshot& state) {
    const auto* model = findBy(state.modelCatalog, &CodexModelDescriptor::id, option);
    if (behavior == "settings.model" && model)
        return ActivateComposerControl{"model", model->displayName};
    if (behavior == "settings.reasoning")
        return ActivateComposerControl{"reasoning", text::capitalized(option)};
    if (behavior == "settings.permissions")
        return UpdatePermissions{option};
    if (behavior == "client.navigationJoystick")
        return InvokeDesktopCommand{option};
    return std::nullopt;
}

MaybeAction actionOfBehavior(const ClientAction& action, const ClaudeStateSnapshot& state) {
    const std::string& behavior = action.behaviorID;
    const std::map<std::string, ClaudeAction> plainActions{
        {"newTask", OpenNewTask{}},
        {"composer.submit", SubmitComposer{state.selectedSessionID}},
        {"composer.toggleFastMode", UpdateFastMode{!state.isFastModeEnabled}},
        {"approval.approve", RespondToApproval{state.selectedSessionID, ClaudeApprovalDecision::approve}},
        {"approval.decline", RespondToApproval{state.selectedSessionID, ClaudeApprovalDecision::decline}}};
    if (const ClaudeAction* plain = lookUp(plainActions, behavior))
        return *plain;
    if (contains(commandBehaviors, behavior))
        return InvokeDesktopCommand{behavior};
    // The key's number says nothing: the controller may show the tasks in an order of its own.
    if (behavior.starts_with("client.slot."))
        return slotOfTarget(action, state);
    if (behavior == "resource.preview" && action.targetID)
        return RequestTaskPreview{*action.targetID};
    const auto& option = action.interaction.optionID;
    return option ? actionOfOption(behavior, *option, state) : std::nullopt;
}

} // namespace

ClientStateSnapshot claudeClientState(const ClaudeStateSnapshot& state) {
    std::vector<ClientResource> resources;
    for (const ClaudeSessionDescriptor& session : state.sessions) {
        // A controller keys its tasks by it, and could not name one by a longer id.
        if (!isIdentifier(session.id))
            continue;
        resources.push_back({session.id, boundedTaskTitle(session.title), boundedTaskFolder(session.cwd),
                             session.updatedAt, clientPhase(session.phase)});
    }
    assignTaskPositions(resources);
    return {.clientID = ClientID::claude,
            .servicePhase = clientPhase(state.service.phase),
            .detail = state.service.detail,
            .runtimeVersion = state.service.desktopVersion,
            .resources = std::move(resources),
            .selectedResourceID = state.selectedSessionID,
            .mappingRevision = state.mappingRevision,
            .behaviorStates = agentBehaviorStates(state.modelCatalog, state.selectedModelID,
                                                  state.selectedReasoningEffort, state.permissionCatalog,
                                                  state.selectedPermissionID, state.isFastModeEnabled),
            .sequence = state.sequence};
}

ClaudeAction claudeActionFor(const ClientAction& action, const ClaudeStateSnapshot& state) {
    validateAgentAction(action, ClientID::claude, state.mappingRevision);
    if (action.behaviorID == "resource.open")
        return openResource(action, state);
    if (auto translated = actionOfBehavior(action, state))
        return std::move(*translated);
    throw ClientActionError(ClientActionFailure::unsupportedAction,
                            "Claude does not support " + action.behaviorID);
}

ClientActionResult clientActionResult(const ClaudeActionResult& result) {
    return {.requestID = result.requestID,
            .clientID = ClientID::claude,
            .success = result.success,
            .detail = result.message,
            .failure = result.failure ? std::optional(clientFailure(*result.failure)) : std::nullopt,
            .resultingState = result.resultingState ? std::optional(claudeClientState(*result.resultingState))
                                                    : std::nullopt,
            .taskPreview = result.taskPreview};
}

} // namespace velk
