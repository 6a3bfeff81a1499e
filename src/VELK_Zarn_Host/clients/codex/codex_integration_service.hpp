#pragma once

#include "VELK_Zarn_Host/clients/codex/actions/action_dispatcher.hpp"
#include "VELK_Zarn_Host/core/dictation_target.hpp"

namespace velk {

/// The Codex tasks of the ChatGPT desktop application, and everything that a controller can do with them.
class CodexIntegrationService final : public CodexDictationControlling, Pinned {
public:
    /// Without `appServer`, it runs the runtime of the installed application.
    CodexIntegrationService(HostContext context, DesktopServices desktop, TranscriptionEngine& transcription,
                            std::unique_ptr<CodexAppServerServing> appServer = nullptr);

    /// Does nothing until `stop` has followed the last call, however that start ended.
    void start();
    /// Publishes nothing, and keeps the tasks and the status as they are.
    void stop();

    const CodexStateSnapshot& snapshot() const { return *state_; }
    const Signal<CodexStateSnapshot>& onSnapshot() const { return state_.onSnapshot(); }
    /// Asked at every refresh: whether any controller wants its keys in the order of the sidebar.
    void setSidebarOrderRequired(std::function<bool()> isRequired) {
        catalog_.sidebarOrderRequired = std::move(isRequired);
    }
    void refreshTaskCatalog() { refresh_.refreshCatalogSoon(); }

    void perform(CodexAction action, UUID requestID, CodexActionDispatcher::Completion completion) {
        actions_.perform(std::move(action), requestID, std::move(completion));
    }
    void resetDictation(bool isCancellation) { actions_.dictation().resetDictation(isCancellation); }

    const AgentPreviewAssetStore& previewAssets() const { return previewAssets_; }
    CodexKeyboardShortcutController& keyboardShortcuts() { return channels_.keyboardShortcuts; }

    Task<std::string> startDictation(UUID requestID) override;
    Task<std::string> stopDictation(UUID requestID) override;
    Task<std::string> startIPhoneDictation(UUID requestID) override;
    Task<std::string> finishIPhoneDictation(Bytes audioData, std::string fileExtension,
                                            UUID requestID) override;
    Task<std::string> cancelDictation(UUID requestID) override;
    Task<std::string> sendPendingDictation(UUID requestID) override;
    bool dictationTargetMatchesCurrent(const std::optional<std::string>& threadID) override;

private:
    void listen();
    void prepareForStartup();
    Task<> beginObserving();
    void handleNotification(const codex_app_server_event::Notification& notification);
    Task<std::string> performDictationAction(CodexAction action, UUID requestID);

    CodexIntegrationDependencies channels_;
    AgentPreviewAssetStore previewAssets_;
    CodexStateStore state_;
    CodexRefreshScheduler refresh_;
    CodexServiceContext context_;
    CodexSelection selection_;
    CodexTaskPhases phases_;
    CodexThreadSettings settings_;
    CodexRuntimeSupervisor runtime_;
    CodexTaskCatalog catalog_;
    CodexActionDispatcher actions_;
    Subscription transcriptionChanges_;
    /// Held from `start` to `stop`.
    std::vector<Subscription> listeners_;
};

} // namespace velk
