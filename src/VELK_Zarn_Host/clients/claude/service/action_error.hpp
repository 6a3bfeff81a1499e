#pragma once

#include "VELK_Zarn_Host/clients/claude/bridge/control_error.hpp"
#include "domain/agent/claude_action.hpp"

namespace velk::claude {

constexpr std::string_view failureMessage(ClaudeActionFailure failure) {
    return caseValue(failure, std::array{
                                  "Claude Desktop is not installed",
                                  "That Claude Desktop task is no longer available",
                                  "Claude's task order changed; refresh and try again",
                                  "Allow VELK Zarn Host to control Claude in Accessibility settings",
                                  "Claude's visible composer could not be found",
                                  "Claude is not showing an approval request",
                                  "Claude's latest response is unavailable",
                                  "That Claude composer control is unavailable",
                                  "Claude's session settings are unavailable",
                                  "Claude Desktop did not accept the control action",
                                  "VELK Zarn and its Host need the same version",
                                  "Claude Desktop did not respond in time",
                                  "Claude Desktop control failed",
                              });
}

/// An action that the service itself refuses.
class ActionError : public CodedError<ClaudeActionFailure> {
public:
    explicit ActionError(ClaudeActionFailure failure)
        : CodedError(failure, std::string(failureMessage(failure))) {}
};

constexpr ClaudeActionFailure actionFailure(ControlFailure failure) {
    using enum ClaudeActionFailure;
    return caseValue(failure, std::array{claudeDesktopMissing, accessibilityDenied, sessionUnavailable,
                                         composerUnavailable, composerNavigationUnavailable,
                                         noApprovalRequest, desktopControlFailed, desktopControlFailed,
                                         desktopControlFailed, desktopControlFailed});
}

} // namespace velk::claude
