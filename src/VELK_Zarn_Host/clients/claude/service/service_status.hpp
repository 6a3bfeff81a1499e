#pragma once

#include "domain/agent/claude_state.hpp"
#include "platform/desktop_services.hpp"

namespace velk::claude {

/// The newest version of Claude Code that Claude Desktop has fetched. It waits for the disk.
std::optional<std::string> newestRuntimeVersion(const Path& runtimeRoot);

ClaudeServiceStatus serviceStatus(const DesktopServices& desktop, std::size_t sessionCount,
                                  std::optional<std::string> runtimeVersion);

} // namespace velk::claude
