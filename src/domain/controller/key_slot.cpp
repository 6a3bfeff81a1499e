#include "domain/controller/key_slot.hpp"

#include "domain/case_value.hpp"

namespace velk {

ControllerKeySemanticState controllerKeySemanticState(ChatStatus status) {
    using enum ControllerKeySemanticState;
    return caseValue(status, std::array{unassigned, idle, working, completedUnread, requiresInput, failed});
}

} // namespace velk
