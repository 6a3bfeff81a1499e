#pragma once

#include "domain/client/state.hpp"
#include "domain/notification/task_notification.hpp"

namespace velk {

struct TaskNotificationTransition {
    ClientResource resource;
    TaskNotificationKind kind{};
};

/// Turns the successive snapshots of one client into notifications.
class TaskNotificationTransitionTracker {
public:
    static std::optional<TaskNotificationKind> notificationKind(ClientResourcePhase phase);

    /// The resources that entered a notifying phase since the last snapshot. The first supported snapshot
    /// only sets the baseline.
    std::vector<TaskNotificationTransition> transitions(const ClientStateSnapshot& snapshot, bool supported);

private:
    std::map<std::string, ClientResourcePhase> phasesByResource_;
    bool wasSupported_ = false;
};

} // namespace velk
