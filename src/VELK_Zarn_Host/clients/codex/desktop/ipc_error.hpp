#pragma once

#include "base/error.hpp"

#include <string_view>

namespace velk {

enum class ChatGPTIPCFailure {
    connectionFailed,
    requestFailed,
    socketUnavailable,
    connectionClosed,
    invalidFrame,
    incompatibleResponse,
    ownerUnavailable,
    noApprovalRequest,
    unsupportedApprovalRequest,
    noUserInputRequest,
    staleUserInputRequest,
    invalidUserInputResponse,
    timeout,
};

std::string_view errorDescription(ChatGPTIPCFailure failure);
using ChatGPTIPCError = CodedError<ChatGPTIPCFailure>;
/// The same case, and for a connection or request failure also the same detail.
bool operator==(const ChatGPTIPCError& left, const ChatGPTIPCError& right);

} // namespace velk
