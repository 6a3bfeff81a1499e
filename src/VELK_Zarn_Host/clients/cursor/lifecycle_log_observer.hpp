#pragma once

#include "VELK_Zarn_Host/clients/cursor/lifecycle_tracker.hpp"
#include "base/file_stamp.hpp"

namespace velk {

/// Reads what has been added to the renderer logs of Cursor's latest launch. Blocks, and never fails.
class CursorLifecycleLogObserver {
public:
    /// Of each log, so that one growing fast cannot hold up the inspector past an action's deadline; the rest
    /// is read at the next polls. Far more than Cursor writes in half a second.
    static constexpr std::uint64_t maximumReadPerPoll = std::uint64_t{16} << 20;

    CursorActivity poll(const Path& logsRoot);
    void reset() { *this = {}; }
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

    /// Each folder within a launch, as it was when seen without a log.
    using FolderStamps = std::vector<std::pair<Path, FileStamp>>;

    std::set<Path> rendererLogURLs(const Path& logsRoot);

    FileStamp logsRootStamp_;
    /// Newest first, as the logs folder was when stamped.
    std::vector<Path> launches_;
    /// A launch can gain a log only in one of its folders, and that folder's stamp then changes.
    std::map<Path, FolderStamps> emptyLaunches_;
    std::map<Path, Log> logs_;
    std::map<std::string, CursorRunTiming> latestTimingByComposerID_;
};

} // namespace velk
