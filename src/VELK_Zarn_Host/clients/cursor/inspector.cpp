#include "VELK_Zarn_Host/clients/cursor/inspector.hpp"

#include "base/utility.hpp"

namespace velk {

CursorInspection CursorInspector::inspect(const CursorLocations& locations) {
    CursorInspection inspection{.activity = lifecycleObserver_.poll(locations.logsRoot)};
    try {
        readRegistry(locations);
    } catch (const Error& error) {
        const auto* known = dynamic_cast<const CursorIntegrationError*>(&error);
        const bool isIncompatible = known && known->code() == ClientActionFailure::incompatibleVersion;
        inspection.phase = isIncompatible ? ClientServicePhase::incompatible : ClientServicePhase::failed;
        inspection.detail = error.what();
        return inspection;
    }

    inspection.selectedResourceID = selectedComposerID_;
    for (const CursorTaskEntry& task : tasks_) {
        inspection.resources.push_back(
            {.id = task.id,
             .title = task.title,
             .subtitle = task.subtitle,
             .updatedAt = task.updatedAt,
             .phase = phaseOf(task, inspection.activity),
             .source = "local",
             .metadata = {
                 {"workspaceID", task.workspaceID},
                 {"orderSource", "composerHeaders.recency"},
                 {ClientResourceMetadataKey::taskSidebarIndex, std::to_string(inspection.resources.size())},
                 {ClientResourceMetadataKey::taskRecentIndex, std::to_string(task.recentIndex)}}});
    }
    return inspection;
}

CursorInspection CursorInspector::inspectWithoutCursor(const CursorLocations& locations) {
    return {.phase = ClientServicePhase::unavailable,
            .detail = "Cursor is not installed",
            .activity = lifecycleObserver_.poll(locations.logsRoot)};
}

void CursorInspector::readRegistry(const CursorLocations& locations) {
    constexpr std::size_t taskLimit = 100;
    const FileStamp database(locations.databaseURL);
    const FileStamp writeAheadLog(locations.databaseURL.native() + "-wal");
    if (database.isUnchangedSince(databaseStamp_) && writeAheadLog.isUnchangedSince(writeAheadLogStamp_))
        return;

    databaseStamp_ = {};
    const CursorComposerHeaderIndex index(locations);
    tasks_ = index.entries(taskLimit);
    selectedComposerID_ = index.selectedComposerID();
    databaseStamp_ = database;
    writeAheadLogStamp_ = writeAheadLog;
    std::erase_if(latestTurns_,
                  [&](const auto& entry) { return !findBy(tasks_, &CursorTaskEntry::id, entry.first); });
}

ClientResourcePhase CursorInspector::phaseOf(const CursorTaskEntry& task, const CursorActivity& activity) {
    using enum ClientResourcePhase;
    if (activity.activeComposerIDs.contains(task.id))
        return active;
    if (task.hasBlockingPendingActions)
        return waitingForInput;

    TurnOutcome& latest = latestTurns_[task.id];
    if (const FileStamp stamp(task.transcript.file()); !stamp.isUnchangedSince(latest.stamp))
        latest = {stamp, task.transcript.latestTurnFailed()};
    if (latest.hasFailed)
        return failed;
    return task.hasUnreadMessages ? completedUnread : idle;
}

} // namespace velk
