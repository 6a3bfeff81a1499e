#pragma once

#include "automation/automation_error.hpp"
#include "platform/workspace.hpp"

#include <set>

namespace velk {

class DeepLinkOpener {
public:
    explicit DeepLinkOpener(Workspace& workspace) : workspace_(workspace) {}

    /// Schemes are compared exactly as written. Throws `AutomationError`.
    Task<> open(std::string url, std::optional<std::set<std::string>> allowedSchemes = std::nullopt) const;

private:
    Workspace& workspace_;
};

} // namespace velk
