#include "VELK_Zarn_Host/clients/cursor/task_catalog.hpp"

#include "base/text.hpp"

namespace velk {
namespace {

constexpr std::string_view acknowledgementsKey = "cursor.acknowledgedUpdatedAtByResource";
constexpr Duration pollingInterval = 500ms;
constexpr std::int64_t slotCount = 6;
/// Each may wait for a locked database, and the inspections wait behind them.
constexpr std::size_t maximumPreviewReads = 4;

/// The first six of the sidebar, then those of the six most recent that are not among them.
std::vector<ClientResource> publishedResources(const std::vector<ClientResource>& resources) {
    std::vector<ClientResource> published;
    for (const char* order :
         {ClientResourceMetadataKey::taskSidebarIndex, ClientResourceMetadataKey::taskRecentIndex}) {
        for (const ClientResource& task : resources) {
            if (text::parseInteger(task.metadata.at(order)) < slotCount &&
                !findBy(published, &ClientResource::id, task.id))
                published.push_back(task);
        }
    }
    return published;
}

std::map<std::string, ClientBehaviorState> approvalBehaviorStates(const ClientStateSnapshot& state) {
    const ClientResource* selected =
        state.selectedResourceID ? findBy(state.resources, &ClientResource::id, *state.selectedResourceID)
                                 : nullptr;
    std::map<std::string, ClientBehaviorState> states;
    for (const char* id : {"approval.approve", "approval.decline"})
        states[id] = {.behaviorID = id, .isAvailable = selected && isAwaitingAttention(*selected)};
    return states;
}

} // namespace

bool isAwaitingAttention(const ClientResource& task) {
    return task.phase == ClientResourcePhase::waitingForApproval ||
           task.phase == ClientResourcePhase::waitingForInput;
}

CursorTaskCatalog::CursorTaskCatalog(HostContext context, Workspace& workspace,
                                     std::function<void()> onChange)
    : context_(context),
      workspace_(workspace),
      onChange_(std::move(onChange)),
      state_{.clientID = ClientID::cursor,
             .servicePhase = ClientServicePhase::starting,
             .detail = "Inspecting Cursor"},
      inspector_(context.loop, {.count = 256, .bytes = 0}),
      refreshing_(context.loop),
      previewing_(context.loop) {
    state_.behaviorStates = approvalBehaviorStates(state_);
    if (auto stored = context.defaults.get<std::map<std::string, double>>(acknowledgementsKey))
        acknowledgedUpdatedAtByResource_ = std::move(*stored);
}

void CursorTaskCatalog::start() {
    refresh();
    pollingTimer_ = context_.loop.every(pollingInterval, [this] { refresh(); });
}

void CursorTaskCatalog::stop() {
    pollingTimer_.cancel();
    refreshing_.cancelAll();
    activity_ = {};
    inspector_.post(&CursorInspector::reset);
}

void CursorTaskCatalog::refresh() {
    if (refreshing_.isEmpty())
        refreshing_.spawn(inspect());
}

Task<> CursorTaskCatalog::inspect() {
    co_await workspace_.installedApplicationsRead();
    const auto application = workspace_.installedApplication(cursorBundleIdentifier);
    CursorInspection inspection =
        co_await inspector_.run([locations = CursorLocations::current(context_.paths),
                                 isInstalled = application.has_value()](CursorInspector& inspector) {
            return isInstalled ? inspector.inspect(locations) : inspector.inspectWithoutCursor(locations);
        });
    this_task::throwIfCancelled();
    apply(std::move(inspection), application ? application->version : std::nullopt);
}

Task<> CursorTaskCatalog::inspectBefore(Instant deadline) {
    if (lastReadAt_ && *lastReadAt_ + cursorDatabaseWaitLimit > deadline)
        deadline = *lastReadAt_ + cursorDatabaseWaitLimit;
    co_await withTimeout(deadline - context_.loop.now(), inspect(),
                         CursorIntegrationError(ClientActionFailure::verificationFailed,
                                                "Cursor's tasks could not be read in time"));
}

void CursorTaskCatalog::apply(CursorInspection inspection, std::optional<std::string> version) {
    activity_ = std::move(inspection.activity);
    ClientStateSnapshot next = state_;
    next.servicePhase = inspection.phase;
    next.detail = std::move(inspection.detail);
    next.runtimeVersion = std::move(version);
    next.resources.clear();
    next.selectedResourceID.reset();

    if (inspection.phase == ClientServicePhase::ready) {
        lastReadAt_ = context_.loop.now();
        indexedResources_ = std::move(inspection.resources);
        applyAcknowledgements(indexedResources_);
        next.resources = publishedResources(indexedResources_);
        next.detail = next.resources.empty() ? "Cursor connected: no indexed tasks" : "Cursor connected";
        const auto& selection =
            inspection.selectedResourceID ? inspection.selectedResourceID : state_.selectedResourceID;
        if (selection &&
            (selection == cursorNewTaskID || findBy(next.resources, &ClientResource::id, *selection)))
            next.selectedResourceID = selection;
    }
    if (next == state_)
        return;
    state_ = std::move(next);
    state_.mappingRevision = state_.sequence + 1;
    publish();
}

void CursorTaskCatalog::applyAcknowledgements(std::vector<ClientResource>& resources) const {
    for (ClientResource& task : resources) {
        const double* seenUpTo = lookUp(acknowledgedUpdatedAtByResource_, task.id);
        if (task.phase == ClientResourcePhase::completedUnread && seenUpTo &&
            *seenUpTo >= task.updatedAt.secondsSince1970)
            task.phase = ClientResourcePhase::idle;
    }
}

void CursorTaskCatalog::publish() {
    ++state_.sequence;
    state_.behaviorStates = approvalBehaviorStates(state_);
    onChange_();
}

std::optional<std::size_t> CursorTaskCatalog::taskSlotIndex(const std::string& id) const {
    const ClientResource* task = indexedResource(id);
    if (!task || task - indexedResources_.data() >= slotCount)
        return std::nullopt;
    return task - indexedResources_.data();
}

std::optional<CursorRunTiming> CursorTaskCatalog::latestRunTiming(const std::string& id) const {
    const CursorRunTiming* timing = lookUp(activity_.latestTimingByComposerID, id);
    return timing ? std::optional(*timing) : std::nullopt;
}

Task<AgentTaskPreview> CursorTaskCatalog::preview(std::string taskID, bool isRunning) {
    auto key = std::pair(std::move(taskID), isRunning);
    const Promise<AgentTaskPreview>* inFlight = lookUp(previewReads_, key);
    if (!inFlight) {
        if (previewReads_.size() >= maximumPreviewReads)
            throw CursorIntegrationError(ClientActionFailure::controllerBusy,
                                         "Too many Cursor previews are being read");
        inFlight = &previewReads_[key];
        // Spawned, so that the read goes on for the others when its first asker is cancelled.
        previewing_.spawn(readPreview(key.first, isRunning, *inFlight));
    }
    co_return co_await Promise(*inFlight).wait();
}

Task<> CursorTaskCatalog::readPreview(std::string taskID, bool isRunning, Promise<AgentTaskPreview> outcome) {
    const ScopeExit done([this, key = std::pair(taskID, isRunning)] { previewReads_.erase(key); });
    co_await outcome.settleWith(
        inspector_.run([locations = CursorLocations::current(context_.paths), taskID, isRunning,
                        timing = latestRunTiming(taskID)](CursorInspector&) {
            return CursorComposerHeaderIndex(locations).taskPreview(taskID, isRunning, timing);
        }));
}

void CursorTaskCatalog::selectResource(const std::string& id) {
    state_.selectedResourceID = id;
    publish();
}

void CursorTaskCatalog::acknowledgeTask(const std::string& id) {
    if (const ClientResource* task = indexedResource(id)) {
        double& seenUpTo = acknowledgedUpdatedAtByResource_[id];
        seenUpTo = std::max(seenUpTo, task->updatedAt.secondsSince1970);
        context_.defaults.set(acknowledgementsKey, acknowledgedUpdatedAtByResource_);
        applyAcknowledgements(state_.resources);
    }
    selectResource(id);
}

} // namespace velk
