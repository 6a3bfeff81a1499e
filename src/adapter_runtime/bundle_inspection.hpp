#pragma once

// These wait for the disk: call them off the main thread. They throw `AdapterBundleStoreError`, or
// `FileError` for the system's own failures.

#include "adapter_protocol/limits.hpp"
#include "adapter_runtime/bundle_store_error.hpp"
#include "adapter_runtime/installed_adapter.hpp"
#include "base/file_stamp.hpp"

namespace velk {

inline constexpr std::string_view adapterBundleExtension = VELKAdapterLimits::bundleExtension;

/// Client ID to the digest that the user approved.
using AdapterApprovals = std::map<ClientID, std::string>;

struct BundleItem {
    /// Relative to the bundle's folder.
    Path name;
    /// A link is not followed.
    std::filesystem::file_status status;
};

/// Everything below the folder, in the order of the digest, which puts a folder before its contents.
std::vector<BundleItem> bundleFiles(const Path& bundle);

/// Reads and hashes every file anew.
InstalledAdapter inspectBundle(const Path& bundle, const AdapterApprovals& approvals = {});

/// The digests of the bundles listed before, each kept while none of its files has changed: a listing then
/// reads the bundles' folders, not their contents. Not thread-safe.
class BundleDigests {
public:
    /// As `inspectBundle`.
    InstalledAdapter inspect(const Path& bundle, const AdapterApprovals& approvals);
    /// Forgets the bundles that are not among these.
    void keepOnly(const std::set<Path>& bundles);

    struct Hashed;

private:
    std::map<Path, std::shared_ptr<const Hashed>> hashed_;
};

} // namespace velk
