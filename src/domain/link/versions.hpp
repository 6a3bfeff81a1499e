#pragma once

#include "base/describe.hpp"
#include "base/json.hpp"

namespace velk {

struct ControllerSoftwareVersion {
    std::string version;
    std::string build;

    /// From the two values of an information dictionary, either of which may be missing or no string.
    static ControllerSoftwareVersion fromBundle(const Json& shortVersion, const Json& bundleVersion);
    std::string displayString() const;

    VELK_RECORD(ControllerSoftwareVersion, version, build);
};

/// The protocol majors that a peer accepts.
struct ControllerProtocolSupport {
    std::int64_t minimumMajor = 0;
    std::int64_t maximumMajor = 0;

    constexpr bool supports(std::int64_t major) const {
        return minimumMajor <= major && major <= maximumMajor;
    }

    VELK_RECORD(ControllerProtocolSupport, minimumMajor, maximumMajor);
};

VELK_ENUM(ControllerUpdateTarget, controller, host);

std::string_view productName(ControllerUpdateTarget target);

/// One side of a connection is too old for the other.
struct ControllerCompatibilityIssue {
    static constexpr std::string_view title = "Update Required";

    ControllerUpdateTarget target{};
    std::string hostName;
    std::optional<ControllerSoftwareVersion> remoteSoftware;
    std::int64_t remoteProtocolMajor = 0;

    std::string id() const;

    VELK_RECORD(ControllerCompatibilityIssue, target, hostName, remoteSoftware, remoteProtocolMajor);
};

} // namespace velk
