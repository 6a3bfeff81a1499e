#include "domain/board/command_catalog.hpp"

#include "base/text.hpp"
#include "domain/case_value.hpp"

namespace velk {

std::string_view title(CommandCategory category) {
    return caseValue(category, std::array{"Chat", "Navigation", "Panels", "Workspace", "Skill actions",
                                          "Settings", "App"});
}

namespace CommandCatalogSearch {

Behaviors filter(Behaviors behaviors, std::string_view query) {
    query = text::trimmed(query);
    const auto matches = [&](std::string_view field) {
        return query.empty() || text::containsIgnoringCase(field, query);
    };
    std::erase_if(behaviors, [&](const ControlBehaviorDescriptor& behavior) {
        return !matches(behavior.title) && !matches(behavior.description) &&
               !matches(title(behavior.category));
    });
    return behaviors;
}

Behaviors availableActions(Behaviors behaviors, const std::set<std::string>& excludedIDs,
                           const std::optional<std::string>& selectedID) {
    std::erase_if(behaviors, [&](const ControlBehaviorDescriptor& behavior) {
        return excludedIDs.contains(behavior.id) && behavior.id != selectedID;
    });
    return behaviors;
}

} // namespace CommandCatalogSearch

std::map<ControlID, ControlBehaviorAssignment> ControlDefaults::localAssignments() {
    return {{ControlID::dial0, {"local.dial"}}, {ControlID::joystick0, {"local.joystick"}}};
}

} // namespace velk
