#pragma once

#include "adapter_runtime/bundle_inspection.hpp"
#include "adapter_runtime/bundle_store_error.hpp"
#include "adapter_runtime/installed_adapter.hpp"
#include "base/background.hpp"
#include "platform/paths.hpp"

namespace velk {

/// What `list` finds: a bundle that cannot be read hides none of the others.
struct AdapterBundleListing {
    struct Broken {
        Path bundle;
        std::string reason;
        /// What its folder's name says, as a bundle is installed under its client's ID.
        ClientID id() const { return {bundle.stem()}; }
    };

    /// By display name.
    std::vector<InstalledAdapter> adapters;
    /// In the order of the folder.
    std::vector<Broken> broken;

    /// Names each broken bundle; absent when there is none.
    std::optional<std::string> failure() const;
};

/// The installed bundles, the user's approvals and the clients' data folders. It keeps in memory only the
/// digests of the bundles it listed, while their files stay as they were. Operations run one at a time off
/// the main thread, and throw `AdapterBundleStoreError` or `FileError`.
class AdapterBundleStore {
public:
    AdapterBundleStore(EventLoop& loop, Path root)
        : root_(std::move(root)),
          worker_(loop, {.count = 64, .bytes = 0}),
          digests_(std::make_shared<BundleDigests>()) {}

    static Path defaultRootURL(const Paths& paths) { return paths.product / "Adapters"; }

    const Path& rootURL() const { return root_; }

    /// Fails only when the folder itself cannot be listed.
    Task<AdapterBundleListing> list() const;
    /// Looks at a bundle anywhere. The result is never approved.
    Task<InstalledAdapter> inspect(Path bundle) const;
    /// Copies the bundle in, in place of one with the same client ID, and withdraws that one's approval.
    Task<InstalledAdapter> install(Path source) const;
    /// Succeeds only while the bundle still has the digest that the user reviewed.
    Task<InstalledAdapter> approve(ClientID id, std::string expectedDigest) const;
    Task<> revoke(ClientID id) const;
    /// The client's data folder stays.
    Task<> uninstall(ClientID id) const;
    /// It exists afterwards.
    Task<Path> dataDirectory(ClientID id) const;

private:
    Path root_;
    SerialWorker worker_;
    /// Touched only by the worker, one operation at a time.
    std::shared_ptr<BundleDigests> digests_;
};

} // namespace velk
