#pragma once

#include "base/time.hpp"

#include <map>
#include <set>
#include <vector>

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

/// A renderer log's line that tells of a wakelock taken for an agent's run, or given back when it ended.
struct CursorLifecycleEvent {
    enum class Kind { acquired, released };

    Kind kind = Kind::acquired;
    std::string wakelockID;
    /// As written.
    std::string composerID;
    /// Absent when the line does not begin with a time that can be read.
    std::optional<Date> occurredAt;

    /// Absent for any other line.
    static std::optional<CursorLifecycleEvent> parse(std::string_view line);
    bool operator==(const CursorLifecycleEvent&) const = default;
};

/// Follows one renderer log. Cursor holds a wakelock while an agent works, and logs taking and releasing it.
class CursorLifecycleTracker {
public:
    /// What one log may hold, far beyond what Cursor's own do: a log past either tells nothing of its work.
    static constexpr std::size_t maximumHeldWakelocks = 1024;
    static constexpr std::size_t maximumTasks = 4096;

    void apply(std::string_view line);
    bool isOverfull() const {
        return claims_.size() > maximumHeldWakelocks || latestTimingByComposerID_.size() > maximumTasks;
    }
    /// Where two logs know the same task, a run in progress wins, and otherwise the later one.
    void mergeInto(CursorActivity& activity) const;
    /// One entry per wakelock held, so a task with two is there twice.
    std::vector<std::string> activeComposerIDs() const;

private:
    struct Claim {
        std::string composerID;
        std::optional<Date> startedAt;
    };

    bool isClaimed(const std::string& composerID) const { return claimCounts_.contains(composerID); }
    void unclaim(const std::string& composerID);
    void acquire(CursorLifecycleEvent event);
    void release(const CursorLifecycleEvent& event);

    std::map<std::string, Claim> claims_;
    /// By task, so that a line costs the same however many wakelocks are held.
    std::map<std::string, std::size_t> claimCounts_;
    std::map<std::string, CursorRunTiming> latestTimingByComposerID_;
};

} // namespace velk
