#include "domain/link/host_link.hpp"

#include "base/text.hpp"
#include "domain/case_value.hpp"

namespace velk {
namespace {

template <typename Configuration>
Configuration decodeWithRelayURL(const Json& json, const JsonOptions& options) {
    if (const auto url = json["relayURL"].stringView(); url && (url->empty() || !text::isURLReference(*url)))
        throw JsonError(JsonError::Kind::dataCorrupted, "Invalid URL string", "relayURL");
    return coding::RecordCoder<Configuration>::decode(json, options);
}

} // namespace

std::string_view title(HostConnectionPhase phase) {
    return caseValue(phase, std::array{"Host unavailable", "Discovering nearby hosts", "Pairing",
                                       "Connecting", "Connected", "Reconnecting", "Host update required"});
}

Json JsonCoder<ControllerRemoteConfiguration>::encode(const ControllerRemoteConfiguration& value,
                                                      const JsonOptions& options) {
    return coding::RecordCoder<ControllerRemoteConfiguration>::encode(value, options);
}

ControllerRemoteConfiguration JsonCoder<ControllerRemoteConfiguration>::decode(const Json& json,
                                                                               const JsonOptions& options) {
    return decodeWithRelayURL<ControllerRemoteConfiguration>(json, options);
}

Json JsonCoder<HostRemoteConfiguration>::encode(const HostRemoteConfiguration& value,
                                                const JsonOptions& options) {
    return coding::RecordCoder<HostRemoteConfiguration>::encode(value, options);
}

HostRemoteConfiguration JsonCoder<HostRemoteConfiguration>::decode(const Json& json,
                                                                   const JsonOptions& options) {
    return decodeWithRelayURL<HostRemoteConfiguration>(json, options);
}

} // namespace velk
