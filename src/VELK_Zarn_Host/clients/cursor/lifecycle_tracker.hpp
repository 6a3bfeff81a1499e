#pragma once

#include "base/time.hpp"

#include <map>
#include <set>

namespace velk {

struct CursorRunTiming {
    Date startedAt;
    std::optional<Date> completedAt;

    bool operator==(const CursorRunTiming&) const = default;
};

/// Which tasks are running, and the latest run of each that ever did.
struct CursorActivity {
    std::set<std::string> activeComposerIDs;
    std::map<std::string, CursorRunTiming> latestTimingByComposerID;
};

/// Follows one renderer log. Cursor holds a wakelock while an agent works, and logs taking and releasing it.
class CursorLifecycleTracker {
public:
    void apply(std::string_view line);
    /// Where two logs know the same task, a run in progress wins, and otherwise the later one.
    void mergeInto(CursorActivity& activity) const;

private:
    struct Claim {
        std::string composerID;
        std::optional<Date> startedAt;
    };

    bool isClaimed(const std::string& composerID) const;
    void acquire(const std::string& wakelockID, Claim claim);
    void release(const std::string& wakelockID, std::optional<Date> at);

    std::map<std::string, Claim> claims_;
    std::map<std::string, CursorRunTiming> latestTimingByComposerID_;
};

} // namespace velk
