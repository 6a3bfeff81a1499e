#pragma once

#include "VELK_Zarn_Host/clients/codex/service/service_context.hpp"

namespace velk {

/// The model, effort, permissions and modes of the selected task. The App Server says what can be chosen, but
/// changes go to the desktop application, which owns the conversation.
class CodexThreadSettings : Pinned {
public:
    explicit CodexThreadSettings(CodexServiceContext context)
        : context_(context), permissionLoad_(context.loop) {}

    Task<> loadModels();
    /// Fills in what depends on the selection of `next`, which is about to replace the published snapshot.
    void applySelections(CodexStateSnapshot& next,
                         const std::optional<CodexStoredThreadSettings>& stored) const;
    /// Loads the permission profiles of the selected task's folder, unless they are loaded.
    void updatePermissionCatalogTarget();
    void forgetPermissionCatalogTarget();
    void handleConversationState(const std::string& threadID, const Json& conversation);

    // Each gives the text of its result or throws `CodexActionError`.
    Task<std::string> updateThreadSettings(std::string modelID, std::string reasoningEffort);
    Task<std::string> updatePermissions(std::string permissionID);
    Task<std::string> updateFastMode(bool enabled);
    Task<std::string> togglePlanMode();

private:
    struct PermissionCatalogTarget {
        std::string threadID;
        std::string cwd;
        bool operator==(const PermissionCatalogTarget&) const = default;
    };
    struct KnownSettings {
        std::optional<std::string> serviceTier;
        std::optional<std::string> permissionID;
        std::optional<std::string> collaborationMode;
    };

    Task<> loadPermissionCatalog(PermissionCatalogTarget target);
    std::string requireSelection() const;
    /// The selection may have moved on while a change was under way.
    void updateIfSelected(const std::string& threadID, const std::function<void(CodexStateSnapshot&)>& edit);
    void setServiceTier(const std::string& threadID, const std::optional<std::string>& tierID);
    void setPermission(const std::string& threadID, const std::optional<std::string>& permissionID);

    CodexServiceContext context_;
    std::map<std::string, KnownSettings> threads_;
    std::optional<PermissionCatalogTarget> permissionCatalogTarget_;
    NewestWinsLane permissionLoad_;
};

} // namespace velk
