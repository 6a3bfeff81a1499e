#pragma once

#include "domain/board/control.hpp"

#include <set>
#include <vector>

namespace velk {

VELK_ENUM(CommandCategory, chat, navigation, panels, workspace, skills, settings, app);

enum class CommandAvailability { simulated, requiresHost };
VELK_RAW_VALUES(CommandAvailability, "simulated", "requiresHelper");

VELK_ENUM(ControlInteractionStyle, trigger, pressReleaseLatch, rotary, directional, continuousDirectional,
          touchNavigation, dynamicSlot);
VELK_ENUM(ControlLiveStatePresentation, clientSlot, fastMode, contextualPixelPanel);

constexpr bool usesDiscreteJoystickDirections(ControlInteractionStyle style) {
    return style == ControlInteractionStyle::directional;
}

/// One thing that a client can do, which the user may put on a control.
struct ControlBehaviorDescriptor {
    std::string id;
    std::string title;
    std::string description;
    CommandCategory category{};
    CommandAvailability availability = CommandAvailability::requiresHost;
    std::string symbol;
    std::set<ControlType> compatibleControlTypes;
    ControlInteractionStyle interactionStyle{};
    std::optional<ControlLiveStatePresentation> liveStatePresentation;
    std::optional<std::string> keycap;
    bool isAvailable = true;

    /// "client.slot.0" to "client.slot.5", titled after `noun`.
    static std::vector<ControlBehaviorDescriptor> clientSlots(std::string_view noun);

    VELK_RECORD(ControlBehaviorDescriptor, id, title, description, category, availability, symbol,
                compatibleControlTypes, interactionStyle, liveStatePresentation, keycap, isAvailable);
};

struct ControlBehaviorAssignment {
    std::string behaviorID;
    std::optional<std::string> symbolOverride;
    VELK_RECORD(ControlBehaviorAssignment, behaviorID, symbolOverride);
};

} // namespace velk

template <>
struct std::hash<velk::ControlBehaviorAssignment> : velk::RecordHash<velk::ControlBehaviorAssignment> {};
