#include "adapter_runtime/process_error.hpp"

namespace velk {
namespace {

struct Meaning {
    std::string_view sentence;
    ClientActionFailure actionFailure;
};

Meaning meaningOf(AdapterProcessFailure failure) {
    using enum ClientActionFailure;
    static constexpr auto meanings = std::to_array<Meaning>({
        {"The adapter could not launch: ", unavailable},
        {"", internalFailure},
        {"The adapter has not been approved", permissionDenied},
        {"The adapter is already running", internalFailure},
        {"The adapter is not running", unavailable},
        {"The adapter request timed out", timeout},
        {"The adapter sent malformed protocol data", verificationFailed},
        {"The adapter sent a message larger than 1 MiB", verificationFailed},
        {"The adapter process terminated", unavailable},
        {"The adapter stopped reading its input", timeout},
        {"The host's message to the adapter exceeded the 1 MiB message limit", internalFailure},
        {"The adapter's dictation value leaves no room for the transcript", verificationFailed},
    });
    return meanings.at(static_cast<std::size_t>(failure));
}

} // namespace

AdapterProcessError::AdapterProcessError(AdapterProcessFailure failure, std::string_view detail)
    : CodedError(failure, std::string(meaningOf(failure).sentence).append(detail)),
      sentence_(std::string(meaningOf(failure).sentence).append(detail)),
      actionFailure_(meaningOf(failure).actionFailure) {}

AdapterProcessError::AdapterProcessError(const AdapterRPCError& remote)
    : CodedError(AdapterProcessFailure::remote, remote.message),
      sentence_(remote.message),
      actionFailure_(
          fromRawValue<ClientActionFailure>(remote.code).value_or(ClientActionFailure::internalFailure)),
      remote_(remote) {}

bool operator==(const AdapterProcessError& left, const AdapterProcessError& right) {
    // Every other case's sentence is fixed, and that of `launchFailed` differs only by its detail.
    return left.code() == right.code() && left.remote_ == right.remote_ && left.sentence_ == right.sentence_;
}

} // namespace velk
