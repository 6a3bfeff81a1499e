#include "domain/board/behavior.hpp"

#include "base/text.hpp"

#include <fmt/core.h>

namespace velk {

std::vector<ControlBehaviorDescriptor> ControlBehaviorDescriptor::clientSlots(std::string_view noun) {
    constexpr int slotCount = 6;
    std::vector<ControlBehaviorDescriptor> slots;
    for (int index = 0; index < slotCount; ++index) {
        slots.push_back({
            .id = fmt::format("client.slot.{}", index),
            .title = fmt::format("{} slot {}", noun, index + 1),
            .description = fmt::format("Show and activate {} slot {}.", text::lowercased(noun), index + 1),
            .category = CommandCategory::navigation,
            .symbol = "square.fill",
            .compatibleControlTypes = {ControlType::acrylicKey},
            .interactionStyle = ControlInteractionStyle::dynamicSlot,
            .liveStatePresentation = ControlLiveStatePresentation::clientSlot,
        });
    }
    return slots;
}

} // namespace velk
