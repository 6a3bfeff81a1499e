#pragma once

#include "VELK_Zarn_Host/clients/claude/sessions/session_record.hpp"
#include "base/files.hpp"

namespace velk::claude {

struct ClaudeAssistantTurnSnapshot {
    /// The assistant's latest answer; never empty.
    std::string text;
    std::optional<std::string> userMessage;
    std::optional<Date> startedAt;
    std::optional<Date> completedAt;
    friend bool operator==(const ClaudeAssistantTurnSnapshot&, const ClaudeAssistantTurnSnapshot&) = default;
};

/// The last exchange in a piece of a transcript, which may begin in the middle of a line.
std::optional<ClaudeAssistantTurnSnapshot> parseLatestTurn(std::string_view transcript);

/// The last exchange in the end of a session's transcript. It waits for the disk.
std::optional<ClaudeAssistantTurnSnapshot>
latestAssistantTurn(const Path& transcriptRoot, const ClaudeDesktopSessionRecord& record, bool isInProgress);

} // namespace velk::claude
