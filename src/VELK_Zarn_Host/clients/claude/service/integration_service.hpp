#pragma once

#include "VELK_Zarn_Host/clients/claude/service/action_executor.hpp"
#include "VELK_Zarn_Host/core/agent_preview_asset_store.hpp"
#include "VELK_Zarn_Host/core/dictation_target.hpp"

namespace velk::claude {

/// The "claude" client in its own vocabulary: one snapshot, kept fresh, and actions that are each answered
/// once.
class ClaudeDesktopIntegrationService final : public DictationTarget, Pinned {
public:
    /// The sidebar is read only while `sidebarOrderRequired` says that some controller wants its order.
    ClaudeDesktopIntegrationService(HostContext context, DesktopServices desktop,
                                    std::function<bool()> sidebarOrderRequired);

    void start() { state_.start(); }
    /// Actions that are under way or waiting are answered as cancelled.
    void stop();
    void refresh() { state_.requestRefresh(); }

    /// Actions run one after another, with two exceptions. A switch of session goes at once and supersedes
    /// the one before it, and the voice toggle, which can take seconds, runs beside the others.
    void perform(ClaudeAction action, UUID requestID);

    /// Waits for the actions that came before.
    Task<std::unique_ptr<FrozenDictationTarget>> freezeDictationTarget(UUID requestID) override;

    const ClaudeStateSnapshot& snapshot() const { return state_.snapshot(); }
    const Signal<ClaudeStateSnapshot>& onSnapshot() const { return state_.published(); }
    const Signal<ClaudeActionResult>& onActionResult() const { return results_; }
    const std::string& lastTaskMappingDiagnostic() const { return state_.lastTaskMappingDiagnostic(); }
    const AgentPreviewAssetStore& previewAssets() const { return previewAssets_; }

private:
    Task<> runAndReport(ClaudeAction action, UUID requestID);

    ClaudeDesktopAccessibilityBridge bridge_;
    SnapshotPublisher state_;
    AgentPreviewAssetStore previewAssets_;
    ActionExecutor executor_;
    Signal<ClaudeActionResult> results_;

    SerialLane actions_;
    NewestWinsLane taskNavigation_;
    NewestWinsLane realtimeVoice_;
};

} // namespace velk::claude
