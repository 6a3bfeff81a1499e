#pragma once

#include "base/describe.hpp"
#include "base/time.hpp"

#include <string>
#include <vector>

namespace velk::claude {

/// One of Claude Desktop's session files. Its times are milliseconds since 1970.
struct ClaudeDesktopSessionRecord {
    std::string sessionId;
    std::optional<std::string> cliSessionId;
    std::optional<std::vector<std::string>> bridgeSessionIds;
    std::optional<std::string> title;
    std::string cwd;
    double lastActivityAt = 0;
    std::optional<double> lastFocusedAt;
    std::optional<bool> isArchived;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::string> permissionMode;
    std::optional<std::int64_t> completedTurns;
    std::optional<std::string> error;

    Date lastActivity() const { return Date::fromMillisecondsSince1970(lastActivityAt); }

    VELK_RECORD(ClaudeDesktopSessionRecord, sessionId, cliSessionId, bridgeSessionIds, title, cwd,
                lastActivityAt, lastFocusedAt, isArchived, model, effort, permissionMode, completedTurns,
                error);
};

using SessionRecords = std::vector<ClaudeDesktopSessionRecord>;

} // namespace velk::claude
