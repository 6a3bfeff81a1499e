#pragma once

#include "base/error.hpp"
#include "domain/case_value.hpp"

namespace velk::claude {

VELK_ENUM(ControlFailure, desktopMissing, accessibilityDenied, sessionUnavailable, composerUnavailable,
          composerNavigationUnavailable, noApprovalRequest, fastModeRequiresUsageCredits,
          fastToggleUnavailable, voiceChatUnavailable, actionFailed);

constexpr std::string_view errorDescription(ControlFailure failure) {
    return caseValue(failure, std::array{
                                  "Claude Desktop is not installed",
                                  "Allow VELK Zarn Host to control Claude in Accessibility settings",
                                  "Claude Desktop could not open that session",
                                  "Claude's visible composer could not be found",
                                  "Claude's live composer menu is unavailable",
                                  "Claude is not showing an approval request",
                                  "Claude Fast mode requires usage credits",
                                  "Claude's Fast mode toggle could not be activated",
                                  "Claude did not expose a normal Chat with Voice mode",
                                  "Claude Desktop did not accept the control action",
                              });
}

/// What every operation on Claude Desktop throws.
using ClaudeDesktopControlError = CodedError<ControlFailure>;

inline void require(bool condition, ControlFailure otherwise) {
    if (!condition)
        throw ClaudeDesktopControlError(otherwise);
}

} // namespace velk::claude
