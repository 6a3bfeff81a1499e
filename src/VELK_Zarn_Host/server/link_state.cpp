#include "VELK_Zarn_Host/server/link_state.hpp"

namespace velk {

std::string title(const HostLinkStatus& status) {
    // In the order of `Phase`.
    constexpr std::array titles{"Stopped",   "Waiting",        "Failed",    "Starting",
                                "Available", "Authenticating", "Connected", "Update Required"};
    return titles.at(static_cast<std::size_t>(status.phase));
}

} // namespace velk
