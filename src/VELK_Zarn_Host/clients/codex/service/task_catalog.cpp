#include "VELK_Zarn_Host/clients/codex/service/task_catalog.hpp"

#include "VELK_Zarn_Host/clients/codex/service/catalog_cache.hpp"
#include "base/error_code.hpp"

namespace velk {
namespace {

using Resolution = CodexAcrylicSlotResolver::Resolution;

CodexThreadIDs idSetOf(const auto& threads) {
    CodexThreadIDs ids;
    for (const auto& thread : threads)
        ids.insert(thread.id);
    return ids;
}

/// The sidebar's tasks, then the most recent ones that are not among them. Their phases are still to come.
Resolution chooseSlots(const std::vector<CodexListedThread>& listing, const ChatGPTSidebarState& sidebar,
                       const std::optional<std::vector<std::string>>& titles, Date now) {
    std::vector<CodexThreadDescriptor> descriptors;
    descriptors.reserve(listing.size());
    for (const CodexListedThread& thread : listing) {
        descriptors.push_back({.id = thread.id,
                               .title = thread.title,
                               .cwd = thread.cwd,
                               .updatedAt = thread.updatedAt.value_or(now),
                               .isPinned = contains(sidebar.pinnedThreadIDs, thread.id)});
    }

    Resolution resolution = CodexAcrylicSlotResolver::resolveSlots(sidebar, descriptors, titles);
    descriptors.resize(std::min(descriptors.size(), CodexAcrylicSlotResolver::slotCount));
    for (CodexThreadDescriptor& recent : descriptors) {
        if (!findBy(resolution.slots, &CodexThreadDescriptor::id, recent.id))
            resolution.slots.push_back(std::move(recent));
    }
    return resolution;
}

} // namespace

CodexTaskCatalog::CodexTaskCatalog(CodexServiceContext context, CodexRuntimeSupervisor& runtime,
                                   CodexSelection& selection, CodexTaskPhases& phases,
                                   CodexThreadSettings& settings)
    : context_(context),
      selection_(selection),
      phases_(phases),
      settings_(settings),
      recovery_(context, runtime),
      followers_(context),
      knownThreadIDs_(idSetOf(context.state->agentSlots)) {}

Task<> CodexTaskCatalog::refreshTaskCatalog() {
    const Instant began = context_.loop.now();
    context_.channels.transcription.refreshInputDevices();
    try {
        ChatGPTSidebarState sidebar = co_await context_.channels.desktopReader.read();
        phases_.setDesktopUnread(sidebar.unreadThreadIDs);
        auto listing = co_await recovery_.fetchTaskCatalog(sidebar.newlyCreatedThreadIDs);
        co_await applyTaskCatalog(std::move(listing), std::move(sidebar));
        reportSuccess(began);
    } catch (const Error& error) {
        this_task::throwIfCancelled();
        reportFailure(error, began);
    }
}

Task<> CodexTaskCatalog::applyTaskCatalog(std::vector<CodexListedThread> listing,
                                          ChatGPTSidebarState sidebar) {
    const bool wantsTitles = !sidebarOrderRequired || sidebarOrderRequired();
    Resolution resolution =
        chooseSlots(listing, sidebar, wantsTitles ? followers_.latestSidebarTaskTitles() : std::nullopt,
                    context_.loop.date());
    const auto stored = co_await readSettingsOfSelection(resolution.slots);
    this_task::throwIfCancelled();

    knownThreadIDs_ = idSetOf(listing);
    phases_.forgetAllBut(knownThreadIDs_);
    for (CodexThreadDescriptor& task : resolution.slots)
        task = phases_.assessed(task, *findBy(listing, &CodexListedThread::id, task.id));
    context_.log.storeSetting([&] { storeTaskCatalogCache(context_.defaults, resolution.slots); });
    publish(std::move(resolution), stored);

    context_.channels.sessionObserver.observe(threadIDsOf(context_.state->agentSlots));
    followers_.scheduleAttentionFollowing(idSetOf(context_.state->agentSlots));
    phases_.recordPhaseChanges();
    followers_.updateSidebarOrderFollowing(wantsTitles);
    settings_.updatePermissionCatalogTarget();
}

/// The user may select another task during the read.
Task<std::optional<CodexStoredThreadSettings>>
CodexTaskCatalog::readSettingsOfSelection(const std::vector<CodexThreadDescriptor>& slots) const {
    while (const auto threadID = selection_.among(slots)) {
        auto stored = co_await context_.channels.threadSettingsReader.readSettings(*threadID);
        if (selection_.among(slots) == threadID)
            co_return stored;
    }
    co_return std::nullopt;
}

void CodexTaskCatalog::publish(Resolution resolution,
                               const std::optional<CodexStoredThreadSettings>& stored) {
    const bool isRemapped = threadIDsOf(resolution.slots) != threadIDsOf(context_.state->agentSlots);
    const CodexAcrylicSlotResolver::Order before = std::exchange(order_, resolution.order);
    // One more matched row changes neither a key nor whether the keys can be trusted.
    if (isRemapped || before.followsTitles() != order_.followsTitles() ||
        before.ambiguousSlots != order_.ambiguousSlots)
        recordSlotMapping();

    const auto selected = selection_.among(resolution.slots);
    selection_.store(selected);
    // The permissions are about to be cleared, even if the selection returns to the task they were loaded
    // for.
    if (selected != context_.state->selectedThreadID)
        settings_.forgetPermissionCatalogTarget();
    context_.state.update([&](CodexStateSnapshot& state) {
        state.agentSlots = std::move(resolution.slots);
        state.selectedThreadID = selected;
        state.mappingRevision += isRemapped ? 1 : 0;
        settings_.applySelections(state, stored);
    });
}

void CodexTaskCatalog::recordSlotMapping() const {
    ObservabilityEvent event{.name = ObservabilityEventName::clientStateChanged,
                             .outcome = ObservabilityOutcome::succeeded,
                             .technique = order_.followsTitles() ? ObservabilityTechnique::accessibility
                                                                 : ObservabilityTechnique::persistedState};
    if (!order_.ambiguousSlots.empty()) {
        event.outcome = ObservabilityOutcome::failed;
        event.failureCode = "slotMapping.ambiguous";
    }
    context_.log.record(std::move(event));
}

void CodexTaskCatalog::reportSuccess(Instant began) {
    if (std::exchange(isFailureActive_, false))
        context_.log.succeeded("taskCatalog.refreshRecovered", began);
    if (!std::exchange(hasPublishedTaskCatalog_, true))
        context_.log.succeeded("taskCatalog.ready", began);
}

void CodexTaskCatalog::reportFailure(const Error& error, Instant began) {
    if (std::exchange(isFailureActive_, true))
        return;
    if (hasCode(error, CodexAppServerFailure::timeout))
        return context_.log.failed(
            hasPublishedTaskCatalog_ ? "taskCatalog.refreshTimeout" : "taskCatalog.timeout", began);
    context_.log.failed("taskCatalog.refreshFailed", began);
    context_.log.error(CodexLogSite::catalogRefresh);
}

} // namespace velk
