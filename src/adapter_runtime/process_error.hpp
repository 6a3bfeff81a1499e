#pragma once

#include "adapter_protocol/rpc_message.hpp"

namespace velk {

enum class AdapterProcessFailure {
    launchFailed,
    remote,
    notApproved,
    alreadyRunning,
    notRunning,
    timeout,
    malformedMessage,
    messageTooLarge,
    terminated,
    /// More of the host's writes lie unread than a live reader would leave.
    inputNotRead,
    /// A line of the host's own, not the adapter's.
    hostMessageTooLarge,
    /// A dictation target or preparation that could not go back to the adapter with its transcript.
    unsendableDictationValue,
};

class AdapterProcessError : public CodedError<AdapterProcessFailure> {
public:
    /// Only `launchFailed` has a detail.
    explicit AdapterProcessError(AdapterProcessFailure failure, std::string_view detail = {});
    /// The adapter's own error response.
    explicit AdapterProcessError(const AdapterRPCError& remote);

    /// What a controller is told when this error ends its action.
    ClientActionFailure actionFailure() const { return actionFailure_; }
    /// Whole, where `what()` stops at a U+0000 taken from outside.
    const std::string& sentence() const { return sentence_; }
    /// The adapter's error response, code and message as it sent them. Only for `remote`.
    const std::optional<AdapterRPCError>& remote() const { return remote_; }

    /// The same case with the same data: the detail of `launchFailed`, the whole error of `remote`.
    friend bool operator==(const AdapterProcessError& left, const AdapterProcessError& right);

private:
    std::string sentence_;
    ClientActionFailure actionFailure_;
    std::optional<AdapterRPCError> remote_;
};

} // namespace velk
