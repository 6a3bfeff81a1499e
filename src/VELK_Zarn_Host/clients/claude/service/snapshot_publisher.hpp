#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/claude_application.hpp"
#include "VELK_Zarn_Host/clients/claude/service/slot_mapping.hpp"
#include "VELK_Zarn_Host/clients/claude/sessions/session_store.hpp"
#include "VELK_Zarn_Host/clients/claude/status/status_event_observer.hpp"
#include "base/lanes.hpp"

namespace velk::claude {

/// Builds the client's state from the session files, the status observer and the window, and publishes it
/// when it differs. Only a chosen permission mode changes it besides.
class SnapshotPublisher : Pinned {
public:
    SnapshotPublisher(HostContext context, ClaudeApplication& claude,
                      std::function<bool()> sidebarOrderRequired);

    /// Refreshes now, every second and whenever a session's status changes.
    void start();
    void stop();

    /// Ends once the snapshot reflects all that happened before the call.
    Task<> refresh();
    /// Refreshes soon. Requests that arrive meanwhile are served together.
    void requestRefresh();
    /// The user has opened this session, and so has seen its news. The selection changes in place, as
    /// `setSelectedPermissionID`, and the refresh after it publishes only what else has changed.
    Task<> selectSession(std::string sessionID);
    /// In place, as an action's own result: the snapshot keeps its sequence and nobody is told, and a refresh
    /// publishes it only with another change.
    void setSelectedPermissionID(std::string permissionID) {
        snapshot_.selectedPermissionID = std::move(permissionID);
    }
    /// In place, as `setSelectedPermissionID`, and kept by every refresh.
    void setComposerNavigation(CodexComposerNavigationSnapshot navigation) {
        snapshot_.composerNavigation = navigation;
        navigation_ = std::move(navigation);
    }

    const ClaudeStateSnapshot& snapshot() const { return snapshot_; }
    const Signal<ClaudeStateSnapshot>& published() const { return published_; }
    const SlotMapping& slots() const { return slots_; }
    /// How the last refresh ordered the slots, in one line.
    const std::string& lastTaskMappingDiagnostic() const { return mappingDiagnostic_; }

    const ClaudeSessionDescriptor* sessionDescriptor(std::string_view sessionID) const;
    Task<SessionRecords> loadSessions() const;

private:
    Task<> pollEverySecond();
    /// A chosen selection stands even where the window does not show it yet.
    Task<> rebuild(std::optional<std::string> previousSelection, bool isChosen = false);
    /// Tells whether the slots are those of the last call: the same sessions in the same sidebar.
    Task<bool> mapSlots(std::shared_ptr<const SessionDescriptors> sessions);
    void publish(ClaudeStateSnapshot candidate, bool hasSameSessions);

    HostContext context_;
    ClaudeApplication& claude_;
    std::function<bool()> sidebarOrderRequired_;
    Confined<ClaudeDesktopSessionStore> store_;
    ClaudeStatusEventObserver statusObserver_;

    ClaudeStateSnapshot snapshot_;
    Signal<ClaudeStateSnapshot> published_;
    SlotMapping slots_;
    /// What the last refresh built, kept while what it was built from stays the same.
    struct {
        std::shared_ptr<const SessionRecords> records;
        std::shared_ptr<const SessionPhases> phases;
        std::shared_ptr<const SessionDescriptors> sessions;
    } described_;
    struct {
        std::shared_ptr<const SessionDescriptors> sessions;
        std::optional<SidebarOrder> rows;
    } mapped_;
    struct {
        std::shared_ptr<const SessionRecords> records;
        std::optional<ClaudeDesktopComposerState> composer;
        std::vector<CodexModelDescriptor> models;
        std::vector<CodexPermissionDescriptor> permissions;
    } catalogs_;
    std::string mappingDiagnostic_;
    std::optional<CodexComposerNavigationSnapshot> navigation_;

    bool isRefreshRequested_ = false;
    Subscription statusChanges_;
    SerialLane refreshes_;
    NewestWinsLane polling_;
};

} // namespace velk::claude
