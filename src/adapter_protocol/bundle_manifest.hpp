#pragma once

#include "domain/client/manifest.hpp"

namespace velk {

/// The contents of a bundle's "adapter.json".
struct AdapterBundleManifest {
    std::int64_t bundleSchemaVersion = 0;
    std::int64_t adapterProtocolVersion = 0;
    std::string adapterVersion;
    /// Relative to the bundle's folder.
    std::string executable;
    ClientManifest client;
    VELK_RECORD(AdapterBundleManifest, bundleSchemaVersion, adapterProtocolVersion, adapterVersion,
                executable, client);
};

VELK_ENUM(AdapterManifestFailure, unsupportedBundleSchema, unsupportedAdapterProtocol, invalidClientID,
          reservedClientID, invalidVersion, invalidExecutable, invalidPresentation, invalidBehavior,
          duplicateBehavior, invalidDefaultAssignment, invalidSetting, duplicateSetting, manifestTooLarge);

constexpr std::string_view errorDescription(AdapterManifestFailure failure) {
    return rawValue(failure);
}
using AdapterManifestError = CodedError<AdapterManifestFailure>;

namespace AdapterManifestValidator {
/// Throws the `AdapterManifestError` of the first rule that is broken. It never looks at a file.
void validate(const AdapterBundleManifest& manifest);
} // namespace AdapterManifestValidator

} // namespace velk
