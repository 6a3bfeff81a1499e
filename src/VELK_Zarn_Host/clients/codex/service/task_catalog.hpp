#pragma once

#include "VELK_Zarn_Host/clients/codex/desktop/slot_resolver.hpp"
#include "VELK_Zarn_Host/clients/codex/service/catalog_recovery.hpp"
#include "VELK_Zarn_Host/clients/codex/service/desktop_followers.hpp"
#include "VELK_Zarn_Host/clients/codex/service/selection.hpp"
#include "VELK_Zarn_Host/clients/codex/service/task_phases.hpp"
#include "VELK_Zarn_Host/clients/codex/service/thread_settings.hpp"

namespace velk {

/// Lists the tasks and puts them on the keys.
class CodexTaskCatalog : Pinned {
public:
    CodexTaskCatalog(CodexServiceContext context, CodexRuntimeSupervisor& runtime, CodexSelection& selection,
                     CodexTaskPhases& phases, CodexThreadSettings& settings);

    /// Whether any controller wants its keys in the order of the sidebar. Unset, it counts as true.
    std::function<bool()> sidebarOrderRequired;

    /// Only `CodexRefreshScheduler` calls this. A failure leaves the keys as they are.
    Task<> refreshTaskCatalog();
    /// For a new start of the service.
    void resetReporting() { hasPublishedTaskCatalog_ = isFailureActive_ = false; }
    void stop() { followers_.stop(); }

    /// Of the whole listing, not only of the keys.
    const CodexThreadIDs& knownThreadIDs() const { return knownThreadIDs_; }
    const CodexAcrylicSlotResolver::Order& order() const { return order_; }

private:
    using Resolution = CodexAcrylicSlotResolver::Resolution;

    Task<> applyTaskCatalog(std::vector<CodexListedThread> listing, ChatGPTSidebarState sidebar);
    Task<std::optional<CodexStoredThreadSettings>>
    readSettingsOfSelection(const std::vector<CodexThreadDescriptor>& slots) const;
    void publish(Resolution resolution, const std::optional<CodexStoredThreadSettings>& stored);
    void recordSlotMapping() const;
    void reportSuccess(Instant began);
    void reportFailure(const Error& error, Instant began);

    CodexServiceContext context_;
    CodexSelection& selection_;
    CodexTaskPhases& phases_;
    CodexThreadSettings& settings_;
    CodexCatalogRecovery recovery_;
    CodexDesktopFollowers followers_;
    CodexThreadIDs knownThreadIDs_;
    CodexAcrylicSlotResolver::Order order_;
    bool hasPublishedTaskCatalog_ = false;
    /// A run of failures is reported once.
    bool isFailureActive_ = false;
};

} // namespace velk
