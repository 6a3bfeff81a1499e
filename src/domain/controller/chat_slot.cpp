#include "domain/controller/chat_slot.hpp"

#include "domain/case_value.hpp"

#include <limits>

namespace velk {

std::string_view title(ChatStatus status) {
    return caseValue(status, std::array{"No assigned chat", "Idle", "Thinking",
                                        "Complete with an unread update", "Requires input", "Error"});
}

int sortRank(ChatStatus status) {
    return caseValue(status, std::array{5, 4, 2, 1, 0, 3});
}

ChatStatusColorRole colorRole(ChatStatus status) {
    return caseValue(status, allCases<ChatStatusColorRole>());
}

std::string_view title(TaskKeyOrder order) {
    return caseValue(order, std::array{"Sidebar", "Recent"});
}

ChatSlot ChatSlot::unassigned(std::int64_t id) {
    return {.id = id,
            .title = "Unassigned",
            .status = ChatStatus::unassigned,
            .recency = std::numeric_limits<std::int64_t>::min()};
}

} // namespace velk
