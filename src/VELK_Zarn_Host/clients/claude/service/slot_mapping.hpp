#pragma once

#include "VELK_Zarn_Host/clients/claude/sessions/session_record.hpp"
#include "VELK_Zarn_Host/clients/claude/window/composer_state.hpp"
#include "domain/agent/claude_state.hpp"

#include <set>

namespace velk::claude {

using SessionDescriptors = std::vector<ClaudeSessionDescriptor>;

struct SlotMapping {
    /// The first ones fill the board's task keys.
    SessionDescriptors sessions;
    bool followsSidebar = false;
    /// The slots whose row could show another session of the same title.
    std::set<std::size_t> ambiguousSlots;
    /// How many slots from the first stand where the sidebar shows them, with no unknown row above.
    std::size_t slotsInPlace = 0;

    /// Whether the sidebar's row at this position is known to be this session's.
    bool isSidebarRowOf(std::size_t slot, std::string_view sessionID) const;
};

ClaudeSessionDescriptor makeSessionDescriptor(const ClaudeDesktopSessionRecord& record,
                                              ClaudeSessionPhase phase);

/// The sidebar's order if it accounts for every slot, else the given one, which is newest first.
SlotMapping orderSessionsBySidebar(SessionDescriptors sessions,
                                   const std::vector<std::string>& sidebarTitles);

/// What the composer shows; without one in sight, the previous selection for as long as it exists.
std::optional<std::string> chooseSelectedSession(const std::optional<std::string>& previous,
                                                 const std::optional<ClaudeComposerTarget>& visible,
                                                 const SessionDescriptors& sessions);

} // namespace velk::claude
