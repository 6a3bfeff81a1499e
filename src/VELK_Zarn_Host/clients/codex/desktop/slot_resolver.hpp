#pragma once

#include "VELK_Zarn_Host/clients/codex/desktop/sidebar_state.hpp"
#include "domain/agent/codex_state.hpp"

namespace velk {

/// Puts tasks on the acrylic keys in the order of the desktop application's sidebar.
struct CodexAcrylicSlotResolver {
    static constexpr std::size_t slotCount = 6;

    /// How far the position of a key can be trusted to be that of its sidebar row.
    struct Order {
        /// How many of the leading keys were matched with visible rows.
        std::size_t rowCount = 0;
        /// The keys whose row has a title that several tasks share.
        std::set<std::size_t> ambiguousSlots;

        bool followsTitles() const { return rowCount > 0; }
        bool operator==(const Order&) const = default;
    };

    struct Resolution {
        std::vector<CodexThreadDescriptor> slots;
        Order order;
    };

    /// `titles` are the visible rows. They decide only if each of the leading ones names a task, because a
    /// key is then opened by the shortcut of the row in the same position.
    static Resolution resolveSlots(const ChatGPTSidebarState& sidebar,
                                   const std::vector<CodexThreadDescriptor>& descriptors,
                                   const std::optional<std::vector<std::string>>& titles);
};

} // namespace velk
