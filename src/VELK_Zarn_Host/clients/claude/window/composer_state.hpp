#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velk::claude {

/// One of Claude Desktop's composers.
struct ClaudeComposerTarget {
    /// Absent for the composer of a new task.
    std::optional<std::string> sessionID;

    static ClaudeComposerTarget newTask() { return {}; }
    friend auto operator<=>(const ClaudeComposerTarget&, const ClaudeComposerTarget&) = default;
};

/// What the composer's controls show, and what their menus offered when they were found.
struct ClaudeDesktopComposerState {
    std::string modelTitle;
    std::string effortTitle;
    std::optional<std::string> permissionTitle;
    bool isFastModeEnabled = false;
    std::vector<std::string> modelTitles;
    std::vector<std::string> effortTitles;
    std::vector<std::string> permissionTitles;
    bool operator==(const ClaudeDesktopComposerState&) const = default;
};

struct ClaudeVisibleComposerInspection {
    ClaudeComposerTarget target;
    /// Absent when the controls cannot be read.
    std::optional<ClaudeDesktopComposerState> composerState;
};

} // namespace velk::claude
