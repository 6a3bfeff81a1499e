#pragma once

#include "VELK_Zarn_Host/clients/cursor/composer_header_index.hpp"
#include "VELK_Zarn_Host/clients/cursor/lifecycle_log_observer.hpp"
#include "base/file_stamp.hpp"

namespace velk {

/// What Cursor's files say at one moment.
struct CursorInspection {
    ClientServicePhase phase = ClientServicePhase::ready;
    /// Why it is not ready.
    std::string detail;
    /// In the order of the sidebar. No acknowledgement has been applied.
    std::vector<ClientResource> resources;
    std::optional<std::string> selectedResourceID;
    CursorActivity activity;
};

/// Inspects twice a second, and so reads again only the files that have changed. Blocks, and never fails.
class CursorInspector {
public:
    CursorInspection inspect(const CursorLocations& locations);
    /// Still follows the logs, so that the runs of the tasks last shown stay known.
    CursorInspection inspectWithoutCursor(const CursorLocations& locations);
    void reset() { *this = {}; }

private:
    struct TurnOutcome {
        FileStamp stamp;
        bool hasFailed = false;
    };

    void readRegistry(const CursorLocations& locations);
    ClientResourcePhase phaseOf(const CursorTaskEntry& task, const CursorActivity& activity);

    CursorLifecycleLogObserver lifecycleObserver_;
    FileStamp databaseStamp_;
    FileStamp writeAheadLogStamp_;
    std::vector<CursorTaskEntry> tasks_;
    std::optional<std::string> selectedComposerID_;
    std::map<std::string, TurnOutcome> latestTurns_;
};

} // namespace velk
