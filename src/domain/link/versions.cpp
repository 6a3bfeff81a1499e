#include "domain/link/versions.hpp"

#include <fmt/core.h>

namespace velk {

ControllerSoftwareVersion ControllerSoftwareVersion::fromBundle(const Json& shortVersion,
                                                                const Json& bundleVersion) {
    return {shortVersion.string().value_or("Unknown"), bundleVersion.string().value_or("")};
}

std::string ControllerSoftwareVersion::displayString() const {
    return build.empty() ? version : fmt::format("{} ({})", version, build);
}

std::string_view productName(ControllerUpdateTarget target) {
    return target == ControllerUpdateTarget::host ? "VELK Zarn Host" : "VELK Zarn";
}

std::string ControllerCompatibilityIssue::id() const {
    return fmt::format("{}:{}:{}:{}", rawValue(target), hostName, remoteProtocolMajor,
                       remoteSoftware ? remoteSoftware->build : "unknown");
}

} // namespace velk
