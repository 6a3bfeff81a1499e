#pragma once

// Claude Desktop's main log, some lines of which tell what a session is doing.

#include "VELK_Zarn_Host/clients/claude/status/status_journal.hpp"

#include <functional>
#include <variant>

namespace velk::claude {

namespace main_log {
/// What one read of the log takes.
inline constexpr std::size_t chunkBytes = 256 << 10;

struct PhaseChanged {
    std::string sessionID;
    ClaudeObservedPhase phase{};
    bool operator==(const PhaseChanged&) const = default;
};
struct PermissionRequested {
    std::string requestID;
    ClaudePendingPermission permission;
    bool operator==(const PermissionRequested&) const = default;
};
struct PermissionAnswered {
    std::string requestID;
    /// What the answer makes of the session that asked.
    ClaudeObservedPhase phase{};
    bool operator==(const PermissionAnswered&) const = default;
};
} // namespace main_log

using MainLogEvent =
    std::variant<main_log::PhaseChanged, main_log::PermissionRequested, main_log::PermissionAnswered>;

std::optional<MainLogEvent> parseMainLogLine(std::string_view line);

/// What a reader has seen of the unfinished line after its cursor, so that the next read goes on where this
/// one ended instead of reading the line again.
struct MainLogTail {
    /// The cursor that it follows; a tail of another cursor is dropped.
    MainLogCursor lineStart;
    std::uint64_t scanned = 0;
    std::string partial;
    /// The line is longer than any that matters, and is skipped up to its end.
    bool isOverlong = false;
};

/// Hands over the events of the complete lines after `cursor`, or of all lines if the cursor does not fit the
/// file that is now at this path. Returns where to go on, unless the log cannot be opened.
std::optional<MainLogCursor> readMainLog(const Path& log, std::optional<MainLogCursor> cursor,
                                         MainLogTail& tail,
                                         const std::function<void(const MainLogEvent&)>& apply);
inline std::optional<MainLogCursor> readMainLog(const Path& log, std::optional<MainLogCursor> cursor,
                                                const std::function<void(const MainLogEvent&)>& apply) {
    MainLogTail tail;
    return readMainLog(log, cursor, tail, apply);
}

/// Where a reader begins that is to see only what is written from now on.
std::optional<MainLogCursor> endOfMainLog(const Path& log);

} // namespace velk::claude
