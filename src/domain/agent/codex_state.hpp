#pragma once

#include "base/time.hpp"
#include "domain/dictation/transcription.hpp"

namespace velk {

VELK_ENUM(CodexServicePhase, unavailable, starting, ready, authenticationRequired, incompatible, failed);
VELK_ENUM(CodexThreadPhase, notLoaded, idle, active, waitingForApproval, waitingForInput, completedUnread,
          failed);

struct CodexThreadDescriptor {
    std::string id;
    std::string title;
    std::string cwd;
    Date updatedAt;
    CodexThreadPhase phase{};
    std::optional<std::string> latestTurnID;
    bool isPinned = false;
    VELK_RECORD(CodexThreadDescriptor, id, title, cwd, updatedAt, phase, latestTurnID, isPinned);
};

struct CodexServiceStatus {
    CodexServicePhase phase{};
    std::optional<std::string> runtimePath;
    std::optional<std::string> runtimeVersion;
    std::optional<std::string> accountDescription;
    std::string detail;
    VELK_RECORD(CodexServiceStatus, phase, runtimePath, runtimeVersion, accountDescription, detail);
};

struct CodexReasoningEffortDescriptor {
    std::string id;
    std::optional<std::string> description;
    VELK_RECORD(CodexReasoningEffortDescriptor, id, description);
};

struct CodexServiceTierDescriptor {
    std::string id;
    std::string name;
    std::optional<std::string> description;

    bool isFast() const;

    VELK_RECORD(CodexServiceTierDescriptor, id, name, description);
};

struct CodexModelDescriptor {
    std::string id;
    std::string displayName;
    std::optional<std::string> description;
    bool isDefault = false;
    std::optional<std::string> defaultReasoningEffort;
    std::vector<CodexReasoningEffortDescriptor> supportedReasoningEfforts;
    std::optional<std::string> defaultServiceTierID;
    std::vector<CodexServiceTierDescriptor> serviceTiers;

    /// The first fast tier.
    std::optional<CodexServiceTierDescriptor> fastServiceTier() const;

    VELK_RECORD(CodexModelDescriptor, id, displayName, description, isDefault, defaultReasoningEffort,
                supportedReasoningEfforts, defaultServiceTierID, serviceTiers);
};

struct CodexPermissionDescriptor {
    std::string id;
    std::string title;
    std::optional<std::string> description;
    VELK_RECORD(CodexPermissionDescriptor, id, title, description);
};

/// The composer control that the controller is moving through.
struct CodexComposerNavigationSnapshot {
    std::string targetID;
    std::string title;
    bool isMenuOpen = false;
    std::int64_t targetCount = 0;
    std::vector<std::string> optionTitles;
    std::optional<std::int64_t> selectedOptionIndex;
    VELK_RECORD(CodexComposerNavigationSnapshot, targetID, title, isMenuOpen, targetCount, optionTitles,
                selectedOptionIndex);
};

struct CodexStateSnapshot {
    CodexServiceStatus service;
    std::vector<CodexThreadDescriptor> agentSlots;
    std::optional<std::string> selectedThreadID;
    std::uint64_t mappingRevision = 0;
    std::uint64_t sequence = 0;
    TranscriptionStateSnapshot transcription;
    std::optional<CodexComposerNavigationSnapshot> composerNavigation;
    std::vector<CodexModelDescriptor> modelCatalog;
    std::optional<std::string> selectedModelID;
    std::optional<std::string> selectedReasoningEffort;
    std::optional<std::string> selectedServiceTierID;
    std::vector<CodexPermissionDescriptor> permissionCatalog;
    std::optional<std::string> selectedPermissionID;

    /// The selected model, else the default one, else the first; null for an empty catalog.
    const CodexModelDescriptor* effectiveModel() const;
    bool isFastModeEnabled() const;

    VELK_RECORD(CodexStateSnapshot, service, agentSlots, selectedThreadID, mappingRevision, sequence,
                transcription, composerNavigation, modelCatalog, selectedModelID, selectedReasoningEffort,
                selectedServiceTierID, permissionCatalog, selectedPermissionID);
};

} // namespace velk
