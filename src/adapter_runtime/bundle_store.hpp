#pragma once

#include "adapter_runtime/bundle_store_error.hpp"
#include "adapter_runtime/installed_adapter.hpp"
#include "base/background.hpp"
#include "platform/paths.hpp"

namespace velk {

/// The installed bundles, the user's approvals and the clients' data folders. It keeps nothing in memory.
/// Operations run one at a time off the main thread, and throw `AdapterBundleStoreError` or `FileError`.
class AdapterBundleStore {
public:
    AdapterBundleStore(EventLoop& loop, Path root) : root_(std::move(root)), worker_(loop) {}

    static Path defaultRootURL(const Paths& paths) { return paths.product / "Adapters"; }

    const Path& rootURL() const { return root_; }

    /// By display name. One broken bundle fails the whole list.
    Task<std::vector<InstalledAdapter>> list() const;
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
};

} // namespace velk
