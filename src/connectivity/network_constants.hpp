#pragma once

#include "platform/app_info.hpp"

/// The names of the local link. The information dictionary may override the first two, and the keychain
/// service (`HostInstance`).
namespace velk::ControllerNetworkConstants {

std::string serviceType(const AppInfo& info);
std::string mediaServiceType(const AppInfo& info);

inline constexpr char pairingPSKIdentity[] = "pair";

inline std::string devicePSKIdentity(std::string_view controllerID) {
    return std::string("device:").append(controllerID);
}

} // namespace velk::ControllerNetworkConstants
