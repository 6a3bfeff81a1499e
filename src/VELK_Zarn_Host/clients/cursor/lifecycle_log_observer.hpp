#pragma once

#include "VELK_Zarn_Host/clients/cursor/lifecycle_tracker.hpp"
#include "base/files.hpp"

namespace velk {

/// Reads what has been added to the renderer logs of Cursor's latest launch. Blocks, and never fails.
class CursorLifecycleLogObserver {
public:
    CursorActivity poll(const Path& logsRoot);
    void reset() {
        logs_.clear();
        latestTimingByComposerID_.clear();
    }
    /// As the last poll merged them.
    const std::map<std::string, CursorRunTiming>& latestTimingByComposerID() const {
        return latestTimingByComposerID_;
    }

private:
    struct Log {
        std::uint64_t offset = 0;
        bool isSeen = false;
        bool isInOverlongLine = false;
        /// It held too much, and is followed no further until it is replaced.
        bool isGivenUp = false;
        CursorLifecycleTracker tracker;

        void ingest(const ReadableFile& file);
    };

    std::map<Path, Log> logs_;
    std::map<std::string, CursorRunTiming> latestTimingByComposerID_;
};

} // namespace velk
