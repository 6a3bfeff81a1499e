#pragma once

#include "base/uuid.hpp"
#include "domain/mac/mac_state.hpp"

namespace velk {

VELK_ENUM(ControllerActionFailure, applicationMissing, focusedApplicationUnavailable, keyEventUnavailable,
          unsupportedOutput, permissionDenied, authenticationRequired, timeout, incompatibleVersion,
          unauthorized, pairingUnavailable, controllerBusy, internalFailure);

struct ControllerActionResult {
    UUID requestID;
    bool success = false;
    std::optional<ControllerActionFailure> failure;
    std::optional<MacStateSnapshot> resultingState;
    std::optional<std::string> detail;
    VELK_RECORD(ControllerActionResult, requestID, success, failure, resultingState, detail);
};

/// What only one controller may use at a time.
VELK_ENUM(ControllerInteractionResource, dictation, joystick, pointer, keyboard);

struct ControllerBusyNotice {
    ControllerInteractionResource resource{};
    std::string ownerName;
    VELK_RECORD(ControllerBusyNotice, resource, ownerName);
};

} // namespace velk
