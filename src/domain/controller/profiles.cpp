#include "domain/controller/profiles.hpp"

namespace velk {
namespace {

constexpr int slotCount = 6;

} // namespace

MacClientProfileState MacClientProfileState::disconnected() {
    MacClientProfileState profile;
    for (int slot = 0; slot < slotCount; ++slot)
        profile.slots.push_back(
            {.id = slot, .displayName = "Unassigned", .phase = MacApplicationSlotPhase::unassigned});
    return profile;
}

CodexClientProfileState CodexClientProfileState::disconnected() {
    return {.threadIDsBySlot = std::vector<std::optional<std::string>>(slotCount)};
}

ClaudeClientProfileState ClaudeClientProfileState::disconnected() {
    return {.sessionIDsBySlot = std::vector<std::optional<std::string>>(slotCount)};
}

} // namespace velk
