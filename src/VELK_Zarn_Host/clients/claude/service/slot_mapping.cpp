#include "VELK_Zarn_Host/clients/claude/service/slot_mapping.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "automation/accessibility_semantic_selector.hpp"
#include "base/text.hpp"

namespace velk::claude {
namespace {

std::string sessionTitle(const ClaudeDesktopSessionRecord& record) {
    if (record.title && !text::trimmed(*record.title).empty())
        return std::string(text::trimmed(*record.title));
    const auto folders = text::split(record.cwd, '/');
    return std::string(folders.empty() ? "Claude task" : folders.back());
}

/// The sessions of one title, which rows claim newest first.
struct Namesakes {
    std::vector<std::size_t> ranks;
    std::size_t claimed = 0;
};

std::map<std::string, Namesakes> groupSessionsByTitle(const SessionDescriptors& sessions) {
    std::map<std::string, Namesakes> groups;
    for (std::size_t rank = 0; rank < sessions.size(); ++rank)
        groups[normalizedText(sessions[rank].title)].ranks.push_back(rank);
    return groups;
}

} // namespace

bool SlotMapping::isSidebarRowOf(std::size_t slot, std::string_view sessionID) const {
    return followsSidebar && slot < std::min({slotCount, sessions.size(), slotsInPlace}) &&
           !ambiguousSlots.contains(slot) && sessions[slot].id == sessionID;
}

ClaudeSessionDescriptor makeSessionDescriptor(const ClaudeDesktopSessionRecord& record,
                                              ClaudeSessionPhase phase) {
    const auto& bridges = record.bridgeSessionIds;
    return {.id = record.sessionId,
            .cliSessionID = record.cliSessionId,
            .bridgeSessionID = bridges && !bridges->empty() ? std::optional(bridges->back()) : std::nullopt,
            .title = sessionTitle(record),
            .cwd = record.cwd,
            .updatedAt = record.lastActivity(),
            .phase = phase,
            .model = record.model,
            .effort = record.effort,
            .permissionMode = record.permissionMode,
            .completedTurns = record.completedTurns.value_or(0)};
}

SlotMapping orderSessionsBySidebar(SessionDescriptors sessions,
                                   const std::vector<std::string>& sidebarTitles) {
    const std::size_t slots = std::min(sessions.size(), slotCount);
    if (sidebarTitles.empty() || sidebarTitles.size() < slots)
        return {std::move(sessions)};

    SlotMapping mapping{.followsSidebar = true};
    auto groups = groupSessionsByTitle(sessions);
    std::vector<bool> isPlaced(sessions.size());
    for (std::size_t row = 0; row < sidebarTitles.size(); ++row) {
        Namesakes& group = groups[normalizedText(sidebarTitles[row])];
        if (group.claimed == group.ranks.size()) {
            if (row < slots)
                return {std::move(sessions)};
            continue;
        }
        if (row < slots && group.ranks.size() > 1)
            mapping.ambiguousSlots.insert(row);
        const std::size_t rank = group.ranks[group.claimed++];
        mapping.sessions.push_back(sessions[rank]);
        isPlaced[rank] = true;
    }
    for (std::size_t rank = 0; rank < sessions.size(); ++rank) {
        if (!isPlaced[rank])
            mapping.sessions.push_back(std::move(sessions[rank]));
    }
    return mapping;
}

std::optional<std::string> chooseSelectedSession(const std::optional<std::string>& previous,
                                                 const std::optional<ClaudeComposerTarget>& visible,
                                                 const SessionDescriptors& sessions) {
    const auto& wanted = visible ? visible->sessionID : previous;
    if (wanted && findBy(sessions, &ClaudeSessionDescriptor::id, *wanted))
        return wanted;
    return visible || sessions.empty() ? std::nullopt : std::optional(sessions.front().id);
}

} // namespace velk::claude
