#include "VELK_Zarn_Host/clients/codex/actions/approvals.hpp"

#include "VELK_Zarn_Host/clients/codex/actions/desktop_commands.hpp"

namespace velk {
namespace {

using Failure = CodexActionFailure;
using IPCFailure = ChatGPTIPCFailure;

std::string decided(CodexApprovalDecision decision, const std::optional<CodexThreadDescriptor>& task) {
    const std::string verb = decision == CodexApprovalDecision::approve ? "Approved" : "Declined";
    return task ? verb + ' ' + task->title : verb;
}

Failure userInputFailure(IPCFailure failure) {
    switch (failure) {
    case IPCFailure::ownerUnavailable:
        return Failure::threadUnavailable;
    case IPCFailure::noUserInputRequest:
        return Failure::noUserInputRequest;
    case IPCFailure::staleUserInputRequest:
        return Failure::staleUserInputRequest;
    case IPCFailure::invalidUserInputResponse:
        return Failure::invalidUserInputResponse;
    default:
        return Failure::userInputResponseFailed;
    }
}

} // namespace

Task<std::string> CodexApprovals::respondToApproval(CodexApprovalDecision decision) {
    const auto selected = context_.state->selectedThreadID;
    const auto task = context_.state.slot(selected);
    if (task && task->phase == CodexThreadPhase::waitingForApproval) {
        if (auto result = co_await respondOverIPC(*task, decision))
            co_return *result;
        // The shortcut goes to the task in front, which is no longer the one that the user meant.
        if (context_.state->selectedThreadID != selected)
            throw CodexActionError(Failure::threadUnavailable);
    }
    try {
        context_.channels.keyboardShortcuts.postApprovalShortcut(decision);
    } catch (const Error& error) {
        throw shortcutFailure(error);
    }
    co_return decided(decision, task);
}

Task<std::string> CodexApprovals::respondToUserInput(codex_action::RespondToUserInput response) {
    if (!context_.state.slot(response.threadID))
        throw CodexActionError(Failure::threadUnavailable);
    try {
        co_await context_.channels.desktopIPC.submitUserInput(response.threadID, response.requestID,
                                                              response.answers);
    } catch (const ChatGPTIPCError& error) {
        throw CodexActionError(userInputFailure(error.code()));
    }
    context_.refresh.scheduleCatalogRefresh();
    co_return "Response sent to Codex";
}

Task<std::optional<std::string>> CodexApprovals::respondOverIPC(CodexThreadDescriptor task,
                                                                CodexApprovalDecision decision) {
    ChatGPTPendingApproval approval;
    std::optional<ChatGPTIPCFailure> unread;
    try {
        approval = co_await context_.channels.desktopIPC.pendingApproval(task.id);
    } catch (const ChatGPTIPCError& error) {
        unread = error.code();
    } catch (const Error&) {
        unread = IPCFailure::requestFailed;
    }
    // A navigation during the read: opening this task now would undo it, and the next press would answer
    // the task in front for the one selected.
    if (context_.state->selectedThreadID != task.id)
        throw CodexActionError(Failure::threadUnavailable);
    if (unread) {
        // The request that was shown is gone: another press answered it, and a key now would be for
        // whatever Codex asks next.
        if (*unread == IPCFailure::noApprovalRequest && selection_.reviewedApprovalThreadID == task.id)
            throw CodexActionError(Failure::noApprovalRequest,
                                   "The request in " + task.title + " was already answered");
        co_return std::nullopt;
    }
    if (selection_.reviewedApprovalThreadID != task.id) {
        try {
            co_await context_.channels.threadOpener.openThread(task.id);
        } catch (const Error&) {
            co_return std::nullopt;
        }
        selection_.reviewedApprovalThreadID = task.id;
        co_return "Review the request in " + task.title + ", then approve or decline";
    }

    try {
        co_await context_.channels.desktopIPC.respondToApproval(task.id, approval, decision);
    } catch (const ChatGPTIPCError& error) {
        if (error.code() != IPCFailure::noApprovalRequest &&
            error.code() != IPCFailure::unsupportedApprovalRequest)
            throw CodexActionError(Failure::approvalResponseFailed);
        co_return std::nullopt;
    }
    context_.refresh.scheduleCatalogRefresh();
    co_return decided(decision, task);
}

} // namespace velk
