#pragma once

#include "domain/controller/chat_slot.hpp"

#include <variant>

namespace velk {

namespace slot_assignment {
struct Chat {
    std::int64_t slotID = 0;
    bool operator==(const Chat&) const = default;
};
struct Thread {
    std::string threadID;
    bool operator==(const Thread&) const = default;
};
struct Application {
    std::string bundleIdentifier;
    bool operator==(const Application&) const = default;
};
struct Local {
    std::int64_t slot = 0;
    bool operator==(const Local&) const = default;
};
struct None {
    bool operator==(const None&) const = default;
};
} // namespace slot_assignment

using ControllerSlotAssignment =
    std::variant<slot_assignment::Chat, slot_assignment::Thread, slot_assignment::Application,
                 slot_assignment::Local, slot_assignment::None>;

enum class ControllerKeySemanticState {
    unassigned,
    idle,
    working,
    completedUnread,
    requiresInput,
    failed,
    launchingApplication,
    activeApplication
};

ControllerKeySemanticState controllerKeySemanticState(ChatStatus status);

/// The finished presentation of one key.
struct ControllerKeySlot {
    std::string id;
    std::string title;
    std::string subtitle;
    ChatStatusColorRole colorRole{};
    ControllerKeySemanticState semanticState{};
    bool isPulsing = false;
    ControllerSlotAssignment assignment = slot_assignment::None{};
    bool operator==(const ControllerKeySlot&) const = default;
};

} // namespace velk
