#pragma once

// The steps that bring a journal of an older format up to date.

#include "VELK_Zarn_Host/clients/claude/status/status_journal.hpp"

namespace velk::claude {

/// Recovers the open requests from the whole log, and releases sessions whose requests have been answered.
/// False when the log cannot be read.
bool rebuildPendingPermissions(ClaudeStatusJournal& journal, const Path& mainLog, Date now);

/// Settles the sessions that are still marked active by the last that the log says of each.
void replayMainLogPhases(ClaudeStatusJournal& journal, const Path& mainLog, Date now);

void clearUnreadMarks(ClaudeStatusJournal& journal, Date now);

} // namespace velk::claude
