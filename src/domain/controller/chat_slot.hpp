#pragma once

#include "domain/board/surface.hpp"

#include <cstdint>
#include <string>

namespace velk {

VELK_ENUM(ChatStatus, unassigned, idle, thinking, completedUnread, requiresInput, error);
VELK_ENUM(ChatStatusColorRole, off, white, blue, green, amber, red);

std::string_view title(ChatStatus status);
/// Lower for a chat that needs the user more.
int sortRank(ChatStatus status);
ChatStatusColorRole colorRole(ChatStatus status);

std::string_view title(TaskKeyOrder order);

struct ChatSlot {
    std::int64_t id = 0;
    std::string title;
    std::string project;
    ChatStatus status{};
    bool isPinned = false;
    std::int64_t recency = 0;

    static ChatSlot unassigned(std::int64_t id);

    VELK_RECORD(ChatSlot, id, title, project, status, isPinned, recency);
};

} // namespace velk
