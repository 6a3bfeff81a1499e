#pragma once

#include "VELK_Zarn_Host/clients/claude/window/elements.hpp"

namespace velk::claude {

struct SidebarOrder {
    /// The candidates that the rows show, from top to bottom, as many as the board has slots.
    std::vector<std::string> titles;
    /// How many of `titles`, from the top, stand at their own position among the sidebar's rows. Below a row
    /// that shows no candidate, a numbered shortcut would open another task than the one counted.
    std::size_t rowsInPlace = 0;
    friend bool operator==(const SidebarOrder&, const SidebarOrder&) = default;
};

/// Reads the order of the tasks in the sidebar. It searches for their rows once, and from then on only asks
/// where they are, which also works while Claude is in the background.
class SidebarReader {
public:
    struct Request {
        /// The titles of the known sessions.
        std::vector<std::string> candidates;
        bool isFrontmost = false;
        Instant now;
    };

    /// Absent while the order cannot be told. Searches add their events to `reports`.
    std::optional<SidebarOrder> taskTitles(const Element& application, const Request& request,
                                           std::vector<ObservabilityEvent>& reports);
    void reset() { *this = {}; }

private:
    /// All the task rows, known or not, in the order of their discovery.
    AccessibilityElements rows_;
    /// What `rows_` were found for: normalised and sorted.
    std::vector<std::string> candidates_;
    Instant retryAfter_ = Instant::min();
};

} // namespace velk::claude
