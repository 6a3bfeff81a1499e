#pragma once

#include "VELK_Zarn_Host/clients/claude/window/elements.hpp"

namespace velk::claude {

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

    /// The candidates that the rows show, from top to bottom; absent while that cannot be told. Searches add
    /// their events to `reports`.
    std::optional<std::vector<std::string>> taskTitles(const Element& application, const Request& request,
                                                       std::vector<ObservabilityEvent>& reports);
    void reset() { *this = {}; }

private:
    /// In the order of their discovery.
    AccessibilityElements rows_;
    /// What `rows_` were found for: normalised and sorted.
    std::vector<std::string> candidates_;
    Instant retryAfter_ = Instant::min();
};

} // namespace velk::claude
