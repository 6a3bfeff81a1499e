#pragma once

#include "domain/link/host_link.hpp"

namespace velk {

struct HostRemoteStatus {
    enum class Phase { connected, failed, disabled, enabling, available };

    Phase phase = Phase::disabled;
    /// Only when `connected`, and then at least 1.
    std::size_t controllerCount = 0;
    std::optional<HostRemoteFailure> failure;

    static HostRemoteStatus reachableBy(std::size_t controllerCount) {
        return {controllerCount > 0 ? Phase::connected : Phase::available, controllerCount};
    }
    static HostRemoteStatus failed(HostRemoteFailure failure) {
        return {.phase = Phase::failed, .failure = failure};
    }

    std::string title() const;
    std::optional<std::string> detail() const;

    friend bool operator==(const HostRemoteStatus&, const HostRemoteStatus&) = default;
};

} // namespace velk
