#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/accessibility_bridge.hpp"
#include "VELK_Zarn_Host/clients/claude/service/snapshot_publisher.hpp"

namespace velk {
class AgentPreviewAssetStore;
}

namespace velk::claude {

inline constexpr std::string_view voiceCommand = "realtimeVoice";

/// Carries out one action and puts its outcome into words. Its owner decides which actions may overlap.
class ActionExecutor : Pinned {
public:
    ActionExecutor(HostContext context, ClaudeDesktopAccessibilityBridge& bridge, SnapshotPublisher& state,
                   AgentPreviewAssetStore& previewAssets);

    /// Never throws: failure and cancellation are results too.
    Task<ClaudeActionResult> runAction(ClaudeAction action, UUID requestID);

private:
    struct Success {
        std::string message;
        std::optional<AgentTaskPreview> preview;
    };

    Task<Success> performAction(const ClaudeAction& action);

    Task<Success> perform(const claude_action::ActivateSession& action);
    Task<Success> perform(const claude_action::ActivateSessionByID& action);
    Task<Success> perform(const claude_action::OpenNewTask& action);
    Task<Success> perform(const claude_action::SubmitComposer& action);
    Task<Success> perform(const claude_action::RespondToApproval& action);
    Task<Success> perform(const claude_action::RequestTaskPreview& action);
    Task<Success> perform(const claude_action::UpdateSessionSettings& action);
    Task<Success> perform(const claude_action::UpdatePermissions& action);
    Task<Success> perform(const claude_action::UpdateFastMode& action);
    Task<Success> perform(const claude_action::NavigateComposer& action);
    Task<Success> perform(const claude_action::ActivateComposerControl& action);
    Task<Success> perform(const claude_action::CancelComposerControl& action);
    Task<Success> perform(const claude_action::InvokeDesktopCommand& action);

    Task<Success> activateSession(std::string sessionID, std::optional<std::size_t> sidebarSlot);
    Task<Success> togglePlanMode();
    Success navigated(CodexComposerNavigationSnapshot navigation);

    const Paths& paths_;
    ClaudeDesktopAccessibilityBridge& bridge_;
    SnapshotPublisher& state_;
    AgentPreviewAssetStore& previewAssets_;
    ObservabilityLog log_;
    std::map<ClaudeComposerTarget, std::string> permissionBeforePlanByTarget_;
};

/// Whether the action switches to a session.
bool isActivation(const ClaudeAction& action);

} // namespace velk::claude
