#include "VELK_Zarn_Host/clients/claude/service/snapshot_publisher.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "VELK_Zarn_Host/clients/claude/service/catalogs.hpp"
#include "VELK_Zarn_Host/clients/claude/service/service_status.hpp"
#include "VELK_Zarn_Host/clients/claude/window/permission_modes.hpp"

#include <fmt/core.h>

namespace velk::claude {
namespace {

constexpr std::string_view selectedSessionKey = "claude.selectedSessionID";
constexpr Duration pollingInterval = 1s;

/// What the composer shows wins over what the selected session's file says.
void selectSettings(ClaudeStateSnapshot& snapshot, const std::optional<ClaudeDesktopComposerState>& composer,
                    const SessionDescriptors& sessions) {
    if (const auto* session = findBy(sessions, &ClaudeSessionDescriptor::id, snapshot.selectedSessionID)) {
        snapshot.selectedModelID = session->model;
        snapshot.selectedReasoningEffort = session->effort;
        snapshot.selectedPermissionID = session->permissionMode;
    }
    if (!composer)
        return;
    if (const auto model = modelIDFromTitle(composer->modelTitle))
        snapshot.selectedModelID = model;
    if (const auto mode = permissionModeID(composer->permissionTitle.value_or("")))
        snapshot.selectedPermissionID = mode;
    snapshot.selectedReasoningEffort = effortFromTitle(composer->effortTitle);
    snapshot.isFastModeEnabled = composer->isFastModeEnabled;
}

/// A busy session's activity time changes all the time, and alone is no news.
bool isSameSessionNews(const ClaudeSessionDescriptor& left, const ClaudeSessionDescriptor& right) {
    const auto news = [](const ClaudeSessionDescriptor& session) {
        return std::tie(session.id, session.cliSessionID, session.bridgeSessionID, session.title, session.cwd,
                        session.phase, session.model, session.effort, session.permissionMode,
                        session.completedTurns);
    };
    return news(left) == news(right);
}

/// Everything but the sequence; the candidate's sessions are given apart, or not at all when known to be
/// the same.
bool isSameNews(const ClaudeStateSnapshot& left, const SessionDescriptors* sessions,
                const ClaudeStateSnapshot& right) {
    const auto rest = [](const ClaudeStateSnapshot& snapshot) {
        return std::tie(snapshot.service, snapshot.selectedSessionID, snapshot.mappingRevision,
                        snapshot.composerNavigation, snapshot.modelCatalog, snapshot.selectedModelID,
                        snapshot.selectedReasoningEffort, snapshot.permissionCatalog,
                        snapshot.selectedPermissionID, snapshot.isFastModeEnabled);
    };
    return rest(left) == rest(right) &&
           (!sessions || std::ranges::equal(*sessions, right.sessions, isSameSessionNews));
}

} // namespace

SnapshotPublisher::SnapshotPublisher(HostContext context, ClaudeApplication& claude,
                                     std::function<bool()> sidebarOrderRequired)
    : context_(context),
      claude_(claude),
      sidebarOrderRequired_(std::move(sidebarOrderRequired)),
      store_(context.loop, {.count = 256, .bytes = 0}, context.paths),
      statusObserver_(context, claude.desktop().fileWatcher),
      snapshot_{.service = {.phase = ClaudeServicePhase::unavailable,
                            .detail = "Claude Desktop has not been inspected"},
                .selectedSessionID = context.defaults.get<std::string>(selectedSessionKey)},
      statusChanges_(statusObserver_.changed().subscribe([this] { requestRefresh(); })),
      refreshes_(context.loop, {.count = 256, .bytes = 0}),
      polling_(context.loop) {}

void SnapshotPublisher::start() {
    if (polling_.isRunning())
        return;
    statusObserver_.start();
    polling_.replace(pollEverySecond());
}

void SnapshotPublisher::stop() {
    polling_.cancel();
    refreshes_.cancelAll();
    statusObserver_.stop();
}

Task<> SnapshotPublisher::pollEverySecond() {
    while (true) {
        co_await refresh();
        co_await sleepFor(pollingInterval);
    }
}

Task<> SnapshotPublisher::refresh() {
    const auto turn = co_await refreshes_.acquire();
    co_await rebuild(snapshot_.selectedSessionID);
}

void SnapshotPublisher::requestRefresh() {
    if (std::exchange(isRefreshRequested_, true))
        return;
    refreshes_.enqueue([this] {
        isRefreshRequested_ = false;
        return rebuild(snapshot_.selectedSessionID);
    });
}

Task<> SnapshotPublisher::selectSession(std::string sessionID) {
    const auto turn = co_await refreshes_.acquire();
    snapshot_.selectedSessionID = sessionID;
    statusObserver_.markSessionSeen(sessionID);
    co_await rebuild(sessionID, true);
}

const ClaudeSessionDescriptor* SnapshotPublisher::sessionDescriptor(std::string_view sessionID) const {
    return findBy(snapshot_.sessions, &ClaudeSessionDescriptor::id, sessionID);
}

Task<SessionRecords> SnapshotPublisher::loadSessions() const {
    return store_.run(&ClaudeDesktopSessionStore::loadSessions);
}

Task<> SnapshotPublisher::rebuild(std::optional<std::string> previousSelection, bool isChosen) {
    const auto shared = co_await store_.run(&ClaudeDesktopSessionStore::currentSessions);
    const auto phases = co_await statusObserver_.phasesBySessionID(shared);
    const SessionRecords& records = *shared;
    // While no file and no phase has changed, the same descriptors stand.
    if (shared != described_.records || phases != described_.phases) {
        auto sessions = std::make_shared<SessionDescriptors>();
        sessions->reserve(records.size());
        for (const auto& record : records)
            sessions->push_back(makeSessionDescriptor(record, phases->at(record.sessionId)));
        described_ = {shared, phases, std::move(sessions)};
    }

    const auto runtimeVersion =
        co_await offMain([paths = context_.paths] { return newestRuntimeVersion(runtimeRoot(paths)); });
    auto inspection = co_await claude_.inspectVisibleComposer();
    // The window may not show a task that has just been opened yet.
    if (isChosen && inspection && inspection->target != ClaudeComposerTarget{previousSelection})
        inspection.reset();
    const auto visible = inspection ? std::optional(inspection->target) : std::nullopt;
    const auto composer = inspection ? inspection->composerState : std::nullopt;
    const bool isSameMapping = co_await mapSlots(described_.sessions);
    if (shared != catalogs_.records || composer != catalogs_.composer)
        catalogs_ = {shared, composer, makeModelCatalog(records, composer),
                     makePermissionCatalog(records, composer)};

    const auto id = &ClaudeSessionDescriptor::id;
    const bool isSameOrder = std::ranges::equal(slots_.sessions, snapshot_.sessions, {}, id, id);
    // The sessions are copied only when they are published.
    ClaudeStateSnapshot candidate{.service = serviceStatus(claude_.desktop(), records.size(), runtimeVersion),
                                  .selectedSessionID =
                                      chooseSelectedSession(previousSelection, visible, slots_.sessions),
                                  .mappingRevision = snapshot_.mappingRevision + (isSameOrder ? 0 : 1),
                                  .sequence = snapshot_.sequence + 1,
                                  .composerNavigation = navigation_,
                                  .modelCatalog = catalogs_.models,
                                  .permissionCatalog = catalogs_.permissions,
                                  .isFastModeEnabled = snapshot_.isFastModeEnabled};
    selectSettings(candidate, composer, slots_.sessions);
    publish(std::move(candidate), isSameMapping);
}

Task<bool> SnapshotPublisher::mapSlots(std::shared_ptr<const SessionDescriptors> sessions) {
    std::optional<SidebarOrder> rows;
    if (sidebarOrderRequired_()) {
        std::vector<std::string> titles;
        for (const ClaudeSessionDescriptor& session : *sessions)
            titles.push_back(session.title);
        rows = co_await claude_.sidebarTaskTitles(std::move(titles));
    }
    if (sessions == mapped_.sessions && rows == mapped_.rows)
        co_return true;

    SlotMapping mapping = orderSessionsBySidebar(SessionDescriptors(*sessions),
                                                 rows ? rows->titles : std::vector<std::string>());
    mapping.slotsInPlace = mapping.followsSidebar ? rows->rowsInPlace : 0;
    mappingDiagnostic_ =
        fmt::format("records={} sidebarRows={} usesAccessibility={} ambiguousCount={} sessionCount={}",
                    mapping.sessions.size(), rows ? std::ssize(rows->titles) : -1, mapping.followsSidebar,
                    mapping.ambiguousSlots.size(), std::min(mapping.sessions.size(), slotCount));
    slots_ = std::move(mapping);
    mapped_ = {std::move(sessions), std::move(rows)};
    co_return false;
}

void SnapshotPublisher::publish(ClaudeStateSnapshot candidate, bool hasSameSessions) {
    const auto& selection = candidate.selectedSessionID;
    if (selection && selection != context_.defaults.get<std::string>(selectedSessionKey))
        context_.defaults.set(selectedSessionKey, *selection);
    // The same mapping as at the last comparison holds sessions that were found no news then.
    if (isSameNews(candidate, hasSameSessions ? nullptr : &slots_.sessions, snapshot_))
        return;
    candidate.sessions = slots_.sessions;
    snapshot_ = std::move(candidate);
    published_.emit(snapshot_);
}

} // namespace velk::claude
