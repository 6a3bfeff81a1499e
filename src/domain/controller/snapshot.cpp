#include "domain/controller/snapshot.hpp"

#include "base/utility.hpp"

namespace velk {
namespace {

template <typename Element>
std::optional<Element> elementAt(const std::vector<Element>& elements, std::int64_t index) {
    return index >= 0 && index < std::ssize(elements) ? std::optional(elements[index]) : std::nullopt;
}

} // namespace

std::optional<ChatSlot> ControllerSnapshot::selectedChatSlot() const {
    const ChatSlot* slot = selectedSlotID ? findBy(chatSlots, &ChatSlot::id, *selectedSlotID) : nullptr;
    return slot ? std::optional(*slot) : std::nullopt;
}

std::optional<ComposerControl> ControllerSnapshot::focusedComposerControl() const {
    return elementAt(composerControls, composerFocusIndex);
}

std::optional<ComposerOption> ControllerSnapshot::focusedComposerOption() const {
    const auto control = focusedComposerControl();
    if (!isComposerMenuOpen || !composerMenuOptionIndex || !control)
        return std::nullopt;
    return elementAt(control->options, *composerMenuOptionIndex);
}

bool ControllerSnapshot::isSlotPulsing(std::int64_t slotID) const {
    return selectedSlotID == slotID && std::ranges::any_of(chatSlots, [&](const ChatSlot& slot) {
               return slot.id == slotID && slot.status != ChatStatus::unassigned;
           });
}

} // namespace velk
