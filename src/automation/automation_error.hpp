#pragma once

#include "base/describe.hpp"
#include "base/error.hpp"

namespace velk {

VELK_ENUM(AutomationFailure, permissionDenied, targetUnavailable, invalidRequest, unsupported, creationFailed,
          launchFailed, timeout, cancelled, outputLimitExceeded, protocolViolation, verificationFailed,
          ioFailure);

/// What every automation service throws. Adapters receive the sentence as it stands: `detail()`, which keeps
/// what `what()` would cut at a U+0000 taken from a request.
class AutomationError : public Error {
public:
    AutomationError(AutomationFailure failure, const std::string& detail)
        : Error(detail), failure_(failure), detail_(detail) {}

    AutomationFailure failure() const { return failure_; }
    const std::string& detail() const { return detail_; }

    friend bool operator==(const AutomationError& left, const AutomationError& right) {
        return left.failure_ == right.failure_ && left.detail_ == right.detail_;
    }

private:
    AutomationFailure failure_;
    std::string detail_;
};

} // namespace velk
