#include "domain/client/manifest.hpp"

namespace velk {

bool ClientVersionPolicy::accepts(const std::optional<std::string>& version) const {
    return exactVersions.empty() || (version && exactVersions.contains(*version));
}

Json JsonCoder<ClientManifest>::encode(const ClientManifest& value, const JsonOptions& options) {
    return coding::RecordCoder<ClientManifest>::encode(value, options);
}

ClientManifest JsonCoder<ClientManifest>::decode(const Json& json, const JsonOptions& options) {
    constexpr char assignmentsKey[] = "defaultAssignments";
    for (const auto& [control, assignment] : json[assignmentsKey].members()) {
        if (!fromRawValue<ControlID>(control))
            throw JsonError(JsonError::Kind::dataCorrupted, "Unknown control ID " + control, assignmentsKey);
    }
    return coding::RecordCoder<ClientManifest>::decode(json, options);
}

} // namespace velk
