#pragma once

#include "base/files.hpp"
#include "base/identifier.hpp"
#include "domain/agent/claude_state.hpp"

#include <map>

namespace velk::claude {

using ClaudeObservedPhase = ClaudeSessionPhase;

struct ClaudeObservedState {
    ClaudeObservedPhase phase{};
    Date updatedAt;
    VELK_RECORD(ClaudeObservedState, phase, updatedAt);
};

/// A request to use a tool that has not been answered yet.
struct ClaudePendingPermission {
    std::string localSessionID;
    std::string toolName;
    VELK_RECORD(ClaudePendingPermission, localSessionID, toolName);
};

struct MainLogCursor {
    std::uint64_t fileNumber = 0;
    /// Where the next line begins.
    std::uint64_t offset = 0;
    friend bool operator==(const MainLogCursor&, const MainLogCursor&) = default;
};

using ObservedStates = std::map<std::string, ClaudeObservedState>;
/// By request identifier.
using PendingPermissions = std::map<std::string, ClaudePendingPermission>;
/// Hook event files by name, with the time they had been last written when they were applied, in
/// nanoseconds of the file system's clock.
using AppliedEventFiles = std::map<std::string, std::int64_t>;

/// All that is known about the sessions and outlives the host.
struct ClaudeStatusJournal {
    /// By Claude Desktop's identifier.
    ObservedStates localStates;
    /// By Claude Code's identifier.
    ObservedStates cliStates;
    PendingPermissions pendingPermissions;
    std::optional<MainLogCursor> mainLogCursor;
    /// Applied, but perhaps not removed: a crash may come between, or the file may refuse to go. Applied
    /// again, an old event would be taken for news and undo what came after it.
    AppliedEventFiles appliedEventFiles;
    friend bool operator==(const ClaudeStatusJournal&, const ClaudeStatusJournal&) = default;
};

/// The applied files that a journal keeps, the newest; the oldest are forgotten, and applied again should a
/// start find them still there. Twice what a kill amid a burst of events has been seen to leave, and of the
/// longest names still well within what the journal's reader takes.
inline constexpr std::size_t maximumAppliedEventFiles = 65'536;

/// Empty unless all of the file can be decoded. One in an older format is brought up to date from the main
/// log and rewritten.
ClaudeStatusJournal loadJournal(const Path& file, const Path& mainLog, Date now);
/// Whether it was written.
bool saveJournal(const Path& file, const ClaudeStatusJournal& journal);

} // namespace velk::claude
