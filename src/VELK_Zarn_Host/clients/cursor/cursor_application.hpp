#pragma once

#include "base/time.hpp"
#include "domain/client/action.hpp"
#include "platform/paths.hpp"

namespace velk {

using CursorIntegrationError = ClientActionError;

inline constexpr char cursorBundleIdentifier[] = "com.todesktop.230313mzl4w4u92";
/// Stands for the composer of a task that does not exist yet.
inline constexpr char cursorNewTaskID[] = "__cursor_new_task__";

/// The longest that one step waits on Cursor's database. Cursor holds it for half a second at a time while it
/// writes, and a step takes several reads; a database that stays locked fails the step this soon.
inline constexpr Duration cursorDatabaseWaitLimit = std::chrono::seconds(5);

/// Cursor's files, all of which the host only reads.
struct CursorLocations {
    Path databaseURL;
    Path projectsRoot;
    Path logsRoot;

    static CursorLocations current(const Paths& paths) {
        const Path support = paths.applicationSupport("Cursor");
        return {support / "User/globalStorage/state.vscdb", paths.home / ".cursor/projects",
                support / "logs"};
    }
};

} // namespace velk
