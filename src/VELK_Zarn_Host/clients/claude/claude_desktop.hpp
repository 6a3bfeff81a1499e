#pragma once

#include "platform/paths.hpp"

namespace velk::claude {

inline constexpr std::string_view bundleIdentifier = "com.anthropic.claudefordesktop";
/// The host of the window's URLs and of the links to a session and to a new chat.
inline constexpr std::string_view webDomain = "claude.ai";
/// In those URLs, the path component that comes before a session's identifier.
inline constexpr std::string_view sessionRoute = "epitaxy";
/// The board's task keys, which are also the sidebar rows that have a numbered shortcut.
inline constexpr std::size_t slotCount = 6;

inline Path sessionRoot(const Paths& paths) {
    return paths.applicationSupport("Claude") / "claude-code-sessions";
}
inline Path runtimeRoot(const Paths& paths) {
    return paths.applicationSupport("Claude") / "claude-code";
}
inline Path mainLogFile(const Paths& paths) {
    return paths.logs("Claude") / "main.log";
}
inline Path transcriptRoot(const Paths& paths) {
    return paths.home / ".claude/projects";
}
inline Path settingsFile(const Paths& paths) {
    return paths.home / ".claude/settings.json";
}

} // namespace velk::claude
