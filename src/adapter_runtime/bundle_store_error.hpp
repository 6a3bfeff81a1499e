#pragma once

#include "base/error.hpp"

#include <array>
#include <string_view>

namespace velk {

enum class AdapterBundleStoreFailure {
    invalidManifest,
    invalidExtension,
    missingManifest,
    bundleTooLarge,
    symbolicLink,
    executableUnavailable,
    duplicateClient,
    notInstalled,
};

constexpr std::string_view errorDescription(AdapterBundleStoreFailure failure) {
    constexpr std::array sentences{
        "The adapter manifest is invalid: ",
        "Choose a .velkzarnclient adapter bundle",
        "The adapter bundle has no adapter.json manifest",
        "The adapter bundle exceeds 64 MB",
        "Adapter bundles may not contain symbolic links",
        "The adapter executable is missing or is not executable",
        "Another installed adapter uses this client ID",
        "The adapter is not installed",
    };
    return sentences.at(static_cast<std::size_t>(failure));
}

class AdapterBundleStoreError : public CodedError<AdapterBundleStoreFailure> {
public:
    /// Only `invalidManifest` has a detail.
    explicit AdapterBundleStoreError(AdapterBundleStoreFailure failure, std::string_view detail = {})
        : CodedError(failure, std::string(errorDescription(failure)).append(detail)) {}
};

} // namespace velk
