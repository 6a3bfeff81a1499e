#pragma once

#include "base/error.hpp"
#include "domain/mac/mac_result.hpp"

namespace velk {

/// What the Mac controllers throw. Controllers are shown the case's name.
class MacControlError : public CodedError<ControllerActionFailure> {
public:
    explicit MacControlError(ControllerActionFailure failure)
        : CodedError(failure, std::string(rawValue(failure))) {}

    static void unless(bool succeeded, ControllerActionFailure failure) {
        if (!succeeded)
            throw MacControlError(failure);
    }
};

/// One turn of a dial does at most this much, whatever number a controller sends.
inline constexpr std::int64_t maximumDialSteps = 4;

/// The dial steps that may wait while an adjustment is under way: enough to turn the volume from silent to
/// full.
inline constexpr std::int64_t largestPendingDialSteps = 50;

constexpr std::int64_t clampedDialSteps(std::int64_t steps) {
    return std::clamp<std::int64_t>(steps, -maximumDialSteps, maximumDialSteps);
}

} // namespace velk
