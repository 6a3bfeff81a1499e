#include "domain/notification/transition_tracker.hpp"

#include "base/utility.hpp"

namespace velk {

std::optional<TaskNotificationKind>
TaskNotificationTransitionTracker::notificationKind(ClientResourcePhase phase) {
    switch (phase) {
    case ClientResourcePhase::waitingForApproval:
    case ClientResourcePhase::waitingForInput:
        return TaskNotificationKind::attention;
    case ClientResourcePhase::completedUnread:
        return TaskNotificationKind::completion;
    case ClientResourcePhase::failed:
        return TaskNotificationKind::failure;
    default:
        return std::nullopt;
    }
}

std::vector<TaskNotificationTransition>
TaskNotificationTransitionTracker::transitions(const ClientStateSnapshot& snapshot, bool supported) {
    const bool isArmed = std::exchange(wasSupported_, supported) && supported;
    const auto previous = std::exchange(phasesByResource_, {});
    std::vector<TaskNotificationTransition> changes;
    for (const ClientResource& resource : snapshot.resources) {
        // Only the first entry of a repeated id counts; a second phase would notify with every snapshot.
        const bool isFirst = phasesByResource_.emplace(resource.id, resource.phase).second;
        const ClientResourcePhase* before = lookUp(previous, resource.id);
        const auto kind = notificationKind(resource.phase);
        if (isArmed && isFirst && kind && (!before || *before != resource.phase))
            changes.push_back({resource, *kind});
    }
    return changes;
}

} // namespace velk
