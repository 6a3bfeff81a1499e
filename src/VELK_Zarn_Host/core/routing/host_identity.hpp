#pragma once

#include "domain/link/versions.hpp"

namespace velk {

/// How the host presents itself, everywhere.
struct HostIdentity {
    std::string helperID;
    std::string helperName;
    ControllerSoftwareVersion softwareVersion;
};

} // namespace velk
