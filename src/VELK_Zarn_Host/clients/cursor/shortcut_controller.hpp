#pragma once

#include "VELK_Zarn_Host/clients/cursor/cursor_application.hpp"
#include "VELK_Zarn_Host/core/host_context.hpp"
#include "base/lanes.hpp"
#include "platform/desktop_services.hpp"

namespace velk {

/// Drives Cursor as a user would. A slot is a place among the first six tasks of its sidebar, from 0. Throws
/// `CursorIntegrationError`.
class CursorAgentsShortcutController {
public:
    using Slot = std::size_t;

    CursorAgentsShortcutController(HostContext context, DesktopServices desktop)
        : context_(context), desktop_(desktop), keyboard_(context.loop, {.count = 256, .bytes = 0}) {}

    /// Hold this across every sequence of the operations below. A navigation between selecting a task and
    /// approving would approve another.
    Task<SerialLane::Turn> takeTurn() { return keyboard_.acquire(); }

    Task<ProcessID> activateCursor(bool requireInputControl);
    Task<> selectTaskSlot(Slot slot);
    /// Reaches any task, and waits until Cursor has selected it.
    Task<> openTaskLink(std::string composerID);
    Task<> openNewTask();
    Task<> respondToApproval(Slot slot, bool decline);
    Task<> sendReturn(std::optional<Slot> slot);
    /// Also throws `DictationActionError`.
    Task<ProcessID> pasteTranscript(std::string transcript, std::optional<Slot> slot);

private:
    bool postKey(const InjectedKeyStroke& stroke, ProcessID cursor) const;
    /// Selects the slot, if there is one, and gives Cursor time to show it.
    Task<bool> showSlot(std::optional<Slot> slot, ProcessID cursor) const;
    Task<ProcessID> activateAndShow(std::optional<Slot> slot);

    HostContext context_;
    DesktopServices desktop_;
    SerialLane keyboard_;
};

} // namespace velk
