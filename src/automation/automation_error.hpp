#pragma once

#include "base/describe.hpp"
#include "base/error.hpp"

namespace velk {

VELK_ENUM(AutomationFailure, permissionDenied, targetUnavailable, invalidRequest, unsupported, creationFailed,
          launchFailed, timeout, cancelled, outputLimitExceeded, protocolViolation, verificationFailed,
          ioFailure);

/// What every automation service throws. Adapters receive the sentence as it stands.
class AutomationError : public Error {
public:
    AutomationError(AutomationFailure failure, const std::string& detail)
        : Error(detail), failure_(failure) {}

    AutomationFailure failure() const { return failure_; }
    std::string detail() const { return what(); }

    friend bool operator==(const AutomationError& left, const AutomationError& right) {
        return left.failure_ == right.failure_ && std::string_view(left.what()) == right.what();
    }

private:
    AutomationFailure failure_;
};

} // namespace velk
