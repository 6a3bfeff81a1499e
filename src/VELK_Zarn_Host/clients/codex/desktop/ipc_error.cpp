#include "VELK_Zarn_Host/clients/codex/desktop/ipc_error.hpp"

#include <string_view>

namespace velk {

std::string_view errorDescription(ChatGPTIPCFailure failure) {
    using enum ChatGPTIPCFailure;
    switch (failure) {
    case connectionFailed:
        return "ChatGPT desktop connection failed";
    case requestFailed:
        return "ChatGPT desktop refused the request";
    case socketUnavailable:
        return "ChatGPT is not running";
    case connectionClosed:
        return "ChatGPT desktop disconnected";
    case invalidFrame:
        return "ChatGPT desktop returned an invalid IPC frame";
    case incompatibleResponse:
        return "This ChatGPT version is not compatible with VELK Zarn";
    case ownerUnavailable:
        return "The selected task is not loaded in ChatGPT";
    case noApprovalRequest:
        return "No request is awaiting approval";
    case unsupportedApprovalRequest:
        return "This request needs a response in ChatGPT";
    case noUserInputRequest:
        return "No question is awaiting a response";
    case staleUserInputRequest:
        return "The question changed before the response was sent";
    case invalidUserInputResponse:
        return "The questionnaire response is incomplete or invalid";
    case timeout:
        return "ChatGPT desktop did not respond in time";
    }
    return {};
}

// The detail is the sentence, after a fixed beginning for a connection failure.
bool operator==(const ChatGPTIPCError& left, const ChatGPTIPCError& right) {
    using enum ChatGPTIPCFailure;
    const bool hasDetail = left.code() == connectionFailed || left.code() == requestFailed;
    return left.code() == right.code() && (!hasDetail || std::string_view(left.what()) == right.what());
}

} // namespace velk
