#pragma once

#include "VELK_Zarn_Host/clients/codex/service/selection.hpp"

namespace velk {

/// Answers what a task waits for. Each action gives the text of its result or throws `CodexActionError`.
class CodexApprovals {
public:
    CodexApprovals(CodexServiceContext context, CodexSelection& selection)
        : context_(context), selection_(selection) {}

    /// The first press only opens a request that the user has not been shown. Where there is no request to be
    /// had over IPC, the decision is Codex's own shortcut.
    Task<std::string> respondToApproval(CodexApprovalDecision decision);
    Task<std::string> respondToUserInput(codex_action::RespondToUserInput response);

private:
    /// Absent when the shortcut has to do instead.
    Task<std::optional<std::string>> respondOverIPC(CodexThreadDescriptor task,
                                                    CodexApprovalDecision decision);

    CodexServiceContext context_;
    CodexSelection& selection_;
};

} // namespace velk
