#pragma once

// Claude shows titles and controllers work with identifiers.

#include "VELK_Zarn_Host/clients/claude/sessions/session_record.hpp"
#include "VELK_Zarn_Host/clients/claude/window/composer_state.hpp"
#include "domain/agent/codex_state.hpp"

namespace velk::claude {

/// "Opus 4.5 · Most capable" gives "claude-opus-4-5".
std::optional<std::string> modelIDFromTitle(std::string_view title);
std::string effortFromTitle(std::string_view title);
/// "claude-opus-4-5" reads "Opus 4.5".
std::string modelDisplayName(const std::string& modelID);

/// The records' models count only until Claude's own menu has been read.
std::vector<CodexModelDescriptor> makeModelCatalog(const SessionRecords& records,
                                                   const std::optional<ClaudeDesktopComposerState>& composer);
std::vector<CodexPermissionDescriptor>
makePermissionCatalog(const SessionRecords& records,
                      const std::optional<ClaudeDesktopComposerState>& composer);

} // namespace velk::claude
