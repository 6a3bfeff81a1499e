#pragma once

#include "domain/board/behavior.hpp"

#include <map>

namespace velk {

std::string_view title(CommandCategory category);

namespace CommandCatalogSearch {

using Behaviors = std::vector<ControlBehaviorDescriptor>;

/// Those whose title, description or category contains the query, in any case.
Behaviors filter(Behaviors behaviors, std::string_view query);
/// Without the excluded ones, but with the selected one.
Behaviors availableActions(Behaviors behaviors, const std::set<std::string>& excludedIDs,
                           const std::optional<std::string>& selectedID);

} // namespace CommandCatalogSearch

namespace ControlDefaults {

/// For the board that runs without a host.
std::map<ControlID, ControlBehaviorAssignment> localAssignments();

} // namespace ControlDefaults

} // namespace velk
