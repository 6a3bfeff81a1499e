#include "connectivity/network_constants.hpp"

namespace velk::ControllerNetworkConstants {

std::string serviceType(const AppInfo& info) {
    return info.configuredName("VELKNetworkServiceType").value_or("_velkzarn._tcp");
}

std::string mediaServiceType(const AppInfo& info) {
    return info.configuredName("VELKMediaServiceType").value_or("_velkzarnmedia._tcp");
}

} // namespace velk::ControllerNetworkConstants
