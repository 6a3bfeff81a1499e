#include "VELK_Zarn_Host/clients/claude/service/action_executor.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/service/action_error.hpp"
#include "VELK_Zarn_Host/clients/claude/sessions/transcript_reader.hpp"
#include "VELK_Zarn_Host/clients/claude/window/permission_modes.hpp"
#include "VELK_Zarn_Host/core/agent_preview_asset_store.hpp"

namespace velk::claude {
namespace {

using namespace claude_action;
using enum ClaudeActionFailure;

constexpr std::uint64_t controlFailureSite = 390;
constexpr std::uint64_t otherFailureSite = 407;
constexpr std::uint64_t sessionSettingsSite = 549;

bool isInProgress(ClaudeSessionPhase phase) {
    return phase == ClaudeSessionPhase::active || phase == ClaudeSessionPhase::waitingForApproval ||
           phase == ClaudeSessionPhase::waitingForInput;
}

std::string menuTitle(std::string_view modeID) {
    const auto title = permissionTitle(modeID);
    if (!title)
        throw ActionError(sessionSettingsUnavailable);
    return *title;
}

} // namespace

bool isActivation(const ClaudeAction& action) {
    return std::holds_alternative<ActivateSession>(action) ||
           std::holds_alternative<ActivateSessionByID>(action);
}

ActionExecutor::ActionExecutor(HostContext context, ClaudeDesktopAccessibilityBridge& bridge,
                               SnapshotPublisher& state, AgentPreviewAssetStore& previewAssets)
    : paths_(context.paths),
      bridge_(bridge),
      state_(state),
      previewAssets_(previewAssets),
      log_(context.observability, ObservabilityDomain::claude, "claude.desktop") {}

Task<ClaudeActionResult> ActionExecutor::runAction(ClaudeAction action, UUID requestID) {
    const auto failed = [&](ClaudeActionFailure failure, std::string message) {
        return ClaudeActionResult{requestID, false, failure, std::move(message), state_.snapshot()};
    };
    try {
        const TraceBinding trace(ObservabilityTraceContext{.traceID = requestID, .clientID = "claude"});
        auto [message, preview] = co_await performAction(action);
        co_return {requestID, true, std::nullopt, std::move(message), state_.snapshot(), std::move(preview)};
    } catch (const CancellationError&) {
        co_return failed(timeout, "Superseded by a newer Claude task selection");
    } catch (const ClaudeDesktopControlError& error) {
        log_.error(controlFailureSite);
        co_return failed(actionFailure(error.code()), error.what());
    } catch (const ActionError& error) {
        co_return failed(error.code(), error.what());
    } catch (const std::exception& error) {
        log_.error(otherFailureSite);
        co_return failed(internalFailure, error.what());
    }
}

Task<ActionExecutor::Success> ActionExecutor::performAction(const ClaudeAction& action) {
    this_task::throwIfCancelled();
    Success success = co_await std::visit([this](const auto& one) { return perform(one); }, action);
    if (!isActivation(action)) {
        const this_task::CancellationShield alreadyDone;
        co_await state_.refresh();
    }
    co_return success;
}

Task<ActionExecutor::Success> ActionExecutor::perform(const ActivateSession& action) {
    // The numbered shortcut opens a position, so it serves only where that is sure to be this session's.
    const auto slot = static_cast<std::size_t>(action.slotIndex);
    const bool isSure = state_.slots().isSidebarRowOf(slot, action.sessionID);
    return activateSession(action.sessionID, isSure ? std::optional(slot) : std::nullopt);
}

Task<ActionExecutor::Success> ActionExecutor::perform(const ActivateSessionByID& action) {
    return activateSession(action.sessionID, std::nullopt);
}

Task<ActionExecutor::Success> ActionExecutor::activateSession(std::string sessionID,
                                                              std::optional<std::size_t> sidebarSlot) {
    const ClaudeSessionDescriptor* session = state_.sessionDescriptor(sessionID);
    if (!session)
        throw ActionError(staleSessionMapping);
    const std::string message = "Opened " + session->title + " in Claude";

    if (!sidebarSlot || !co_await bridge_.tasks.activateSidebarSlot(*sidebarSlot, sessionID))
        co_await bridge_.tasks.openSession(sessionID);
    this_task::throwIfCancelled();

    const this_task::CancellationShield alreadyDone;
    co_await state_.selectSession(sessionID);
    co_return {message};
}

Task<ActionExecutor::Success> ActionExecutor::perform(const OpenNewTask&) {
    co_await bridge_.tasks.openNewTask();
    co_return {"Opened a new Claude task"};
}

Task<ActionExecutor::Success> ActionExecutor::perform(const SubmitComposer&) {
    co_await bridge_.composer.submitVisibleComposer(std::nullopt);
    co_return {"Sent Claude's visible composer"};
}

Task<ActionExecutor::Success> ActionExecutor::perform(const RespondToApproval& action) {
    co_await bridge_.composer.respondToApproval(action.decision);
    co_return {action.decision == ClaudeApprovalDecision::approve ? "Approved Claude's request"
                                                                  : "Declined Claude's request"};
}

Task<ActionExecutor::Success> ActionExecutor::perform(const RequestTaskPreview& action) {
    const SessionRecords records = co_await state_.loadSessions();
    const auto* record = findBy(records, &ClaudeDesktopSessionRecord::sessionId, action.sessionID);
    const auto* listed = state_.sessionDescriptor(action.sessionID);
    if (!record || !listed)
        throw ActionError(messagePreviewUnavailable);

    const ClaudeSessionDescriptor session = *listed;
    const auto turn =
        co_await offMain([root = transcriptRoot(paths_), record = *record, phase = session.phase] {
            return latestAssistantTurn(root, record, isInProgress(phase));
        });
    if (!turn)
        throw ActionError(messagePreviewUnavailable);

    auto blocks = previewAssets_.rewriteMessage(ClientID::claude, session.id, turn->text, Path(record->cwd));
    co_return {
        "Loaded task preview",
        AgentTaskPreview{.taskID = session.id,
                         .title = session.title,
                         .latestUserMessage = turn->userMessage,
                         .latestAssistantMessage = AgentPreviewAssetStore::attachmentPlaceholderText(blocks),
                         .blocks = std::move(blocks),
                         .turnStartedAt = turn->startedAt,
                         .turnCompletedAt = turn->completedAt}};
}

Task<ActionExecutor::Success> ActionExecutor::perform(const UpdateSessionSettings&) {
    // Claude takes a model or an effort only through its composer's controls.
    log_.error(sessionSettingsSite);
    throw ActionError(composerNavigationUnavailable);
}

Task<ActionExecutor::Success> ActionExecutor::perform(const UpdatePermissions& action) {
    const std::string title = menuTitle(action.permissionID);
    co_await bridge_.menus.prepareVisibleComposerTarget();
    co_await bridge_.menus.selectPermissionMode(title);
    state_.setSelectedPermissionID(action.permissionID);
    co_return {"Permissions: " + title};
}

Task<ActionExecutor::Success> ActionExecutor::togglePlanMode() {
    const ClaudeComposerTarget target = co_await bridge_.menus.prepareVisibleComposerTarget();
    const std::string current = state_.snapshot().selectedPermissionID.value_or(permission_mode::manual);
    if (current != permission_mode::plan) {
        permissionBeforePlanByTarget_[target] = current;
        const std::string title = menuTitle(permission_mode::plan);
        co_await bridge_.menus.selectPermissionMode(title);
        state_.setSelectedPermissionID(std::string(permission_mode::plan));
        co_return {"Permissions: " + title};
    }

    const std::string* before = lookUp(permissionBeforePlanByTarget_, target);
    const std::string next = before ? *before : std::string(permission_mode::manual);
    const auto title = permissionTitle(next);
    if (!title) {
        // The menu cannot bring that mode back, and another one in its place would not be what the user
        // left. Forgotten, it lets the next toggle go to the default mode.
        permissionBeforePlanByTarget_.erase(target);
        throw ActionError(sessionSettingsUnavailable);
    }
    co_await bridge_.menus.selectPermissionMode(*title);
    state_.setSelectedPermissionID(next);
    // Only now: a menu choice that failed must not cost the user the mode to return to.
    permissionBeforePlanByTarget_.erase(target);
    co_return {"Permissions: " + *title};
}

Task<ActionExecutor::Success> ActionExecutor::perform(const UpdateFastMode&) {
    co_await bridge_.menus.toggleFastMode();
    co_return {"Toggled Claude Fast mode"};
}

Task<ActionExecutor::Success> ActionExecutor::perform(const NavigateComposer& action) {
    co_return navigated(co_await bridge_.menus.navigateComposer(action.delta));
}

Task<ActionExecutor::Success> ActionExecutor::perform(const ActivateComposerControl& action) {
    co_return navigated(co_await bridge_.menus.activateComposerControl(action.targetID, action.optionTitle));
}

Task<ActionExecutor::Success> ActionExecutor::perform(const CancelComposerControl&) {
    co_return navigated(co_await bridge_.menus.cancelComposerControl());
}

ActionExecutor::Success ActionExecutor::navigated(CodexComposerNavigationSnapshot navigation) {
    Success success{navigation.title};
    state_.setComposerNavigation(std::move(navigation));
    return success;
}

Task<ActionExecutor::Success> ActionExecutor::perform(const InvokeDesktopCommand& action) {
    const std::string& command = action.commandID;
    if (command == "client.focus") {
        co_await bridge_.application.ensureClaudeFrontmost();
        co_return {"Brought Claude to the front"};
    }
    if (command == voiceCommand) {
        co_await bridge_.voice.toggleVoiceChat();
        co_return {"Toggled Claude voice chat"};
    }
    if (command == "composer.toggleFastMode")
        co_return co_await perform(UpdateFastMode{});
    if (command == "composer.togglePlanMode")
        co_return co_await togglePlanMode();
    if (command == "toggleSidebar") {
        bridge_.menus.forgetOpenControl();
        co_return {co_await bridge_.tasks.toggleSidebar()};
    }
    if (command == "navigateBack" || command == "navigateForward")
        co_return {co_await bridge_.tasks.moveToAdjacentTask(command == "navigateForward")};
    throw ActionError(composerNavigationUnavailable);
}

} // namespace velk::claude
