#pragma once

#include "VELK_Zarn_Host/clients/cursor/inspector.hpp"
#include "VELK_Zarn_Host/core/host_context.hpp"
#include "base/confined.hpp"
#include "base/promise.hpp"
#include "platform/workspace.hpp"

namespace velk {

/// Cursor's tasks as the board shows them: kept fresh, with the selection and with what the user has already
/// seen.
class CursorTaskCatalog : Pinned {
public:
    CursorTaskCatalog(HostContext context, Workspace& workspace, std::function<void()> onChange);

    const ClientStateSnapshot& state() const { return state_; }

    void start();
    void stop();
    /// Does nothing while an inspection is under way.
    void refresh();
    /// Ends when an inspection that began after this call has been published.
    Task<> inspect();
    /// Also throws `CursorIntegrationError` once the deadline has passed, so that what waits behind a locked
    /// database waits no longer than what came first. A reading of the tasks since moves it to the wait limit
    /// after that reading: what came first then waited for a slow database, not a locked one.
    Task<> inspectBefore(Instant deadline);

    /// Among all tasks of the last inspection that worked, not only the published ones.
    const ClientResource* indexedResource(const std::string& id) const {
        return findBy(indexedResources_, &ClientResource::id, id);
    }
    /// The number of its Command-digit shortcut, from 0.
    std::optional<std::size_t> taskSlotIndex(const std::string& id) const;
    std::optional<CursorRunTiming> latestRunTiming(const std::string& id) const;
    /// Read in line with the inspections, so that a flood of previews holds up nothing else. Those of one
    /// task share the read in flight; a read of another task is refused busy while a few are under way.
    Task<AgentTaskPreview> preview(std::string taskID, bool isRunning);

    void selectResource(const std::string& id);
    /// Selects the task, and counts it as read up to its latest update.
    void acknowledgeTask(const std::string& id);

private:
    void apply(CursorInspection inspection, std::optional<std::string> version);
    void applyAcknowledgements(std::vector<ClientResource>& resources) const;
    void publish();
    Task<> readPreview(std::string taskID, bool isRunning, Promise<AgentTaskPreview> outcome);

    HostContext context_;
    Workspace& workspace_;
    std::function<void()> onChange_;
    ClientStateSnapshot state_;
    std::vector<ClientResource> indexedResources_;
    CursorActivity activity_;
    std::optional<Instant> lastReadAt_;
    /// In seconds since 1970.
    std::map<std::string, double> acknowledgedUpdatedAtByResource_;
    Confined<CursorInspector> inspector_;
    Timer pollingTimer_;
    TaskScope refreshing_;
    /// By task and whether it is running.
    std::map<std::pair<std::string, bool>, Promise<AgentTaskPreview>> previewReads_;
    TaskScope previewing_;
};

bool isAwaitingAttention(const ClientResource& task);

} // namespace velk
