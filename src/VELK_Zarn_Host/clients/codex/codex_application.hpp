#pragma once

#include "platform/workspace.hpp"

namespace velk {

/// The ChatGPT desktop application, which Codex is a part of.
inline constexpr std::string_view codexBundleIdentifier = "com.openai.codex";

inline std::optional<RunningApplication> currentCodexApplication(Workspace& workspace) {
    return workspace.runningApplication(codexBundleIdentifier);
}

/// `CODEX_HOME`, or ".codex" in the home folder.
Path codexConfigurationFolderURL(const Path& home);

/// Asks the application to quit and opens it again, so that it reads its keymap anew. Reports no failure.
Task<> relaunchCodexApplication(Workspace& workspace);

} // namespace velk
