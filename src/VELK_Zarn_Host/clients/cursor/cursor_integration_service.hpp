#pragma once

#include "VELK_Zarn_Host/clients/cursor/dictation_target.hpp"
#include "VELK_Zarn_Host/core/agent_preview_asset_store.hpp"
#include "VELK_Zarn_Host/core/host_client_adapter.hpp"

#include <set>

namespace velk {

/// The "cursor" client. It learns of Cursor's tasks from its files, and acts on them by shortcut and link.
class CursorIntegrationService final : public HostClientAdapter,
                                       public DictationTarget,
                                       public CursorDictationControlling {
public:
    CursorIntegrationService(HostContext context, DesktopServices desktop, ClientManifest manifest,
                             ClientRealtimeHandler realtimeHandler);

    const ClientManifest& manifest() const override { return manifest_; }
    ClientStateSnapshot state() const override { return catalog_.state(); }

    void start() override { catalog_.start(); }
    void stop() override;
    void refresh() override { catalog_.refresh(); }
    void execute(const ClientAction& action, UUID requestID) override;
    void realtime(const ClientRealtimeAction& action) override { realtimeHandler_(action); }
    Task<std::optional<ClientAsset>> asset(ClientAssetRequest request) override;

    DictationTarget* dictationTarget() override { return this; }
    Task<std::unique_ptr<FrozenDictationTarget>> freezeDictationTarget(UUID requestID) override;

    std::string captureDictationTarget() const override;
    Task<CursorTranscriptPreparation> prepareTranscript(std::string transcript,
                                                        std::string targetID) override;
    /// The slot is looked up anew: the sidebar sorts itself while the text waits.
    Task<> deliverTranscript(std::string targetID,
                             std::optional<CursorTranscriptPreparation> preparation) override;

private:
    /// Gives the result's text.
    using Operation = Task<std::string>;

    void performAction(const ClientAction& action, UUID requestID);
    std::string approvalTarget(const ClientAction& action) const;

    /// Spawns a job that presses keys in its turn. One waits per target and kind, and a few in all, so that a
    /// burst is refused busy rather than pressed for hours; with `waitLimit`, one whose turn comes later is
    /// refused.
    void spawnAction(UUID requestID, std::string waitKey, std::optional<Instant> waitLimit,
                     Operation operation);
    Task<> runAction(UUID requestID, std::string waitKey, std::optional<Instant> waitLimit,
                     Operation operation);
    Task<> runNavigation(UUID requestID, Operation operation);
    Task<> runPreview(UUID requestID, std::string taskID, bool isRunning);
    void report(ClientActionResult result);
    /// For the exception that is being handled.
    void reportFailure(UUID requestID);

    Operation bringCursorToFront();
    /// The deadline is that of the slot lookup, counted from the request: each waits for the keyboard, which
    /// another may hold while it waits for the database.
    Operation openTask(std::string taskID, std::string title, bool byLink, Instant deadline);
    Operation startNewTask();
    Operation submitComposer(std::string taskID, Instant deadline);
    Operation answerApproval(std::string taskID, bool decline, Instant deadline);
    Task<CursorAgentsShortcutController::Slot> taskSlot(std::string taskID, Instant deadline);
    /// A task that has no slot is opened by its link.
    Task<std::optional<CursorAgentsShortcutController::Slot>> locateDictationTarget(std::string targetID,
                                                                                    Instant deadline);

    HostContext context_;
    Workspace& workspace_;
    ClientManifest manifest_;
    ClientRealtimeHandler realtimeHandler_;
    CursorTaskCatalog catalog_;
    CursorAgentsShortcutController agents_;
    AgentPreviewAssetStore previewAssets_;
    NewestWinsLane navigation_;
    /// Actions spawned and not yet in their turn, by kind and target.
    std::set<std::string> waitingActions_;
    BoundedTaskScope actions_;
    BoundedTaskScope previews_;
    /// The tasks whose request has been answered, with when they were last updated then; kept while no newer
    /// reading shows them waiting.
    std::map<std::string, Date> answered_;
};

} // namespace velk
