#include "VELK_Zarn_Host/remote/remote_status.hpp"

#include <fmt/core.h>

namespace velk {

std::string HostRemoteStatus::title() const {
    switch (phase) {
    case Phase::connected:
        return fmt::format("{} controller{} connected", controllerCount, controllerCount == 1 ? "" : "s");
    case Phase::failed:
        return "Unavailable";
    case Phase::disabled:
        return "Off";
    case Phase::enabling:
        return "Connecting";
    case Phase::available:
        return "Available";
    }
    return {};
}

std::optional<std::string> HostRemoteStatus::detail() const {
    static constexpr std::array<const char*, allCases<HostRemoteFailure>().size()> byFailure{
        "The Remote service is not configured in this build.",
        "This Mac is not connected to the Remote service.",
        "The Remote service could not be reached. Local connections still work.",
        "Remote authentication failed. Turn Remote Faroam off and on to reprovision it.",
        "Remote access was revoked.",
        "Update VELK Zarn and VELK Zarn Host to use Remote Faroam.",
    };
    switch (phase) {
    case Phase::connected:
        return "The controller is using end-to-end encrypted Remote Faroam.";
    case Phase::failed:
        return byFailure.at(static_cast<std::size_t>(failure.value()));
    case Phase::enabling:
        return "Registering this Mac with the encrypted relay.";
    case Phase::available:
        return "Ready when a paired iPhone is away from this Mac.";
    case Phase::disabled:
        break;
    }
    return std::nullopt;
}

} // namespace velk
