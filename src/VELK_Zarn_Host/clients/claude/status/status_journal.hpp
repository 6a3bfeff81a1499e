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

/// All that is known about the sessions and outlives the host.
struct ClaudeStatusJournal {
    /// By Claude Desktop's identifier.
    ObservedStates localStates;
    /// By Claude Code's identifier.
    ObservedStates cliStates;
    PendingPermissions pendingPermissions;
    std::optional<MainLogCursor> mainLogCursor;
    friend bool operator==(const ClaudeStatusJournal&, const ClaudeStatusJournal&) = default;
};

/// Empty unless all of the file can be decoded. One in an older format is brought up to date from the main
/// log and rewritten.
ClaudeStatusJournal loadJournal(const Path& file, const Path& mainLog, Date now);
/// Whether it was written.
bool saveJournal(const Path& file, const ClaudeStatusJournal& journal);

} // namespace velk::claude
