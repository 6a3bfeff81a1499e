#include "connectivity/network_constants.hpp"

#include "base/text.hpp"

namespace velk::ControllerNetworkConstants {
namespace {

std::string configuredName(const Json& value, std::string_view fallback) {
    constexpr std::string_view unexpandedBuildSetting = "$(";
    const std::string_view name = text::trimmed(value.stringView().value_or(""));
    return std::string(name.empty() || name.starts_with(unexpandedBuildSetting) ? fallback : name);
}

} // namespace

std::string serviceType(const AppInfo& info) {
    return configuredName(info["VELKNetworkServiceType"], "_velkzarn._tcp");
}

std::string mediaServiceType(const AppInfo& info) {
    return configuredName(info["VELKMediaServiceType"], "_velkzarnmedia._tcp");
}

std::string keychainService(const AppInfo& info) {
    // Another identifier is another host, whose pairings and secrets must not replace these.
    const std::string builtIn = "com.larkfen.velkzarn.pairing";
    return configuredName(info["VELKKeychainService"],
                          info.isBuiltIn() ? builtIn
                                           : builtIn + "." + text::percentEncoded(info.identifier()));
}

} // namespace velk::ControllerNetworkConstants
