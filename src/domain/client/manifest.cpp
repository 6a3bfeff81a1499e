#include "domain/client/manifest.hpp"

namespace velk {

bool ClientVersionPolicy::accepts(const std::optional<std::string>& version) const {
    return exactVersions.empty() || (version && exactVersions.contains(*version));
}

Json JsonCoder<ClientManifest>::encode(const ClientManifest& value, const JsonOptions& options) {
    return coding::RecordCoder<ClientManifest>::encode(value, options);
}

/// Field by field, in their order, so that the first fault in that order is the one reported.
ClientManifest JsonCoder<ClientManifest>::decode(const Json& json, const JsonOptions& options) {
    constexpr std::string_view assignmentsKey = "defaultAssignments";
    const auto read = [&](auto& value, const coding::Field& field) {
        if (field.key == assignmentsKey) {
            for (const auto& [control, assignment] : json[field.key].members()) {
                if (!fromRawValue<ControlID>(control))
                    throw JsonError(JsonError::Kind::dataCorrupted, "Unknown control ID " + control,
                                    std::string(assignmentsKey));
            }
        }
        coding::readField(value, json, field, options);
    };
    coding::expectObject(json);
    ClientManifest manifest;
    const coding::Field* field = coding::fieldsOf<ClientManifest>.data();
    manifest.visitFields([&](auto&... values) { (read(values, *field++), ...); });
    return manifest;
}

} // namespace velk
