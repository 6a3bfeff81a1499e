#pragma once

#include "domain/agent/codex_state.hpp"

namespace velk {

VELK_ENUM(ClaudeServicePhase, unavailable, ready, accessibilityRequired, failed);
VELK_ENUM(ClaudeSessionPhase, idle, active, waitingForApproval, waitingForInput, completedUnread, failed);

struct ClaudeSessionDescriptor {
    std::string id;
    std::optional<std::string> cliSessionID;
    std::optional<std::string> bridgeSessionID;
    std::string title;
    std::string cwd;
    Date updatedAt;
    ClaudeSessionPhase phase{};
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::string> permissionMode;
    std::int64_t completedTurns = 0;
    VELK_RECORD(ClaudeSessionDescriptor, id, cliSessionID, bridgeSessionID, title, cwd, updatedAt, phase,
                model, effort, permissionMode, completedTurns);
};

struct ClaudeServiceStatus {
    ClaudeServicePhase phase{};
    std::optional<std::string> desktopVersion;
    std::optional<std::string> runtimeVersion;
    std::string detail;
    VELK_RECORD(ClaudeServiceStatus, phase, desktopVersion, runtimeVersion, detail);
};

struct ClaudeStateSnapshot {
    ClaudeServiceStatus service;
    std::vector<ClaudeSessionDescriptor> sessions;
    std::optional<std::string> selectedSessionID;
    std::uint64_t mappingRevision = 0;
    std::uint64_t sequence = 0;
    std::optional<CodexComposerNavigationSnapshot> composerNavigation;
    std::vector<CodexModelDescriptor> modelCatalog;
    std::optional<std::string> selectedModelID;
    std::optional<std::string> selectedReasoningEffort;
    std::vector<CodexPermissionDescriptor> permissionCatalog;
    std::optional<std::string> selectedPermissionID;
    bool isFastModeEnabled = false;
    VELK_RECORD(ClaudeStateSnapshot, service, sessions, selectedSessionID, mappingRevision, sequence,
                composerNavigation, modelCatalog, selectedModelID, selectedReasoningEffort, permissionCatalog,
                selectedPermissionID, isFastModeEnabled);
};

} // namespace velk
