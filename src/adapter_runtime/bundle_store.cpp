#include "adapter_runtime/bundle_store.hpp"

#include "adapter_runtime/bundle_inspection.hpp"
#include "base/private_folder.hpp"
#include "base/text.hpp"

#include <fcntl.h>
#include <fmt/core.h>

#include <cstdio>

namespace velk {
namespace {

namespace fs = std::filesystem;
using enum AdapterBundleStoreFailure;

/// Added to the name of a temporary copy for the bundle that it replaces, while they change places.
constexpr std::string_view setAsideExtension = ".old";

void check(const std::error_code& error, std::string_view verb, const Path& path) {
    if (error)
        throw FileError(verb, path, static_cast<std::errc>(error.value()));
}

bool isPresent(const Path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

void moveItem(const Path& from, const Path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    check(error, "move", from);
}

/// Folders stay writable for the user, who could not remove the copy otherwise.
void copyBundle(const Path& source, const Path& copy) {
    std::error_code error;
    createPrivateFolder(copy);
    for (const auto& [name, status] : bundleFiles(source)) {
        if (fs::is_symlink(status)) {
            fs::copy_symlink(source / name, copy / name, error);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(source / name, copy / name, error);
        } else if (fs::is_directory(status)) {
            createPrivateFolder(copy / name);
            fs::permissions(copy / name, status.permissions(), fs::perm_options::add, error);
        }
        check(error, "copy", source / name);
    }
    fs::permissions(copy, fs::status(source, error).permissions(), fs::perm_options::add, error);
    check(error, "copy", source);
}

/// Swaps two items of one folder, in one step where the file system can.
void exchangeItems(const Path& first, const Path& second) {
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0)
        return;
#endif
    const Path aside = first.native() + std::string(setAsideExtension);
    moveItem(second, aside);
    try {
        moveItem(first, second);
    } catch (const FileError&) {
        moveItem(aside, second);
        throw;
    }
    moveItem(aside, first);
}

/// "approvals.json". Whatever is wrong with it approves nothing, and is never written over.
class ApprovalFile {
public:
    explicit ApprovalFile(const Path& root) : path_(root / "approvals.json") {}

    AdapterApprovals read() const {
        try {
            return decodeJson<AdapterApprovals>(readFile(path_));
        } catch (const Error&) {
            return {};
        }
    }

    /// Throws if the file cannot be read, and sets it aside if it makes no sense.
    AdapterApprovals readForChange() const {
        const auto json = readFileIfPresent(path_);
        if (!json)
            return {};
        if (auto approvals = tryDecodeJson<AdapterApprovals>(*json))
            return std::move(*approvals);
        moveItem(path_, path_.native() + ".damaged-" + UUID::random().string());
        return {};
    }

    void write(const AdapterApprovals& approvals) const { writeFileAtomically(path_, encodeJson(approvals)); }

    void remove(const ClientID& id) const {
        AdapterApprovals approvals = readForChange();
        if (approvals.erase(id) != 0)
            write(approvals);
    }

private:
    Path path_;
};

/// The store's blocking half.
class StoreFolder {
public:
    explicit StoreFolder(const Path& root) : root_(root), approvals_(root) {}

    AdapterBundleListing list(BundleDigests& digests) const {
        createPrivateFolder(root_);
        removeAbandonedCopies();
        const AdapterApprovals approvals = approvals_.read();

        AdapterBundleListing listing;
        std::set<Path> listed;
        std::error_code error;
        for (fs::directory_iterator entry(root_, error), end; !error && entry != end;
             entry.increment(error)) {
            const Path& bundle = entry->path();
            if (bundle.filename().native().starts_with('.') || bundle.extension() != adapterBundleExtension)
                continue;
            listed.insert(bundle);
            try {
                // Under another name it could be neither approved nor removed.
                if (auto adapter = digests.inspect(bundle, approvals); bundle == bundlePath(adapter.id()))
                    listing.adapters.push_back(std::move(adapter));
            } catch (const Error& failure) {
                // An adapter can spoil its own bundle, which is its working folder.
                listing.broken.push_back({bundle, failure.what()});
            }
        }
        check(error, "list", root_);
        digests.keepOnly(listed);

        std::ranges::sort(listing.adapters, text::collatesBefore, [](const InstalledAdapter& adapter) {
            return std::string_view(adapter.manifest.client.displayName);
        });
        return listing;
    }

    InstalledAdapter install(const Path& source) const {
        inspectBundle(source);
        createPrivateFolder(root_);
        // Nothing is replaced while its approval could not be withdrawn.
        approvals_.readForChange();

        removeAbandonedCopies();
        const Path copy = (root_ / (std::string(installCopyPrefix) + UUID::random().string())) +=
            adapterBundleExtension;
        const ScopeExit removeCopy([&] {
            std::error_code ignored;
            fs::remove_all(copy, ignored);
        });
        copyBundle(source, copy);

        const ClientID id = inspectBundle(copy).id();
        const Path destination = bundlePath(id);
        if (isPresent(destination))
            exchangeItems(copy, destination);
        else
            moveItem(copy, destination);
        approvals_.remove(id);
        return inspectBundle(destination);
    }

    InstalledAdapter approve(const ClientID& id, const std::string& expectedDigest) const {
        const Path bundle = installedBundle(id);
        const InstalledAdapter current = inspectBundle(bundle);
        if (current.digest != expectedDigest)
            throw AdapterBundleStoreError(invalidManifest, "The adapter changed before approval");
        if (current.id() != id)
            throw AdapterBundleStoreError(notInstalled);

        AdapterApprovals approvals = approvals_.readForChange();
        approvals[id] = expectedDigest;
        approvals_.write(approvals);
        return inspectBundle(bundle, approvals);
    }

    void revoke(const ClientID& id) const { approvals_.remove(id); }

    /// The bundle leaves the catalog in one step, and only then is it taken apart: removed in place, a bundle
    /// whose removal was cut short would be listed without its manifest and fail every list.
    void uninstall(const ClientID& id) const {
        const Path bundle = installedBundle(id);
        const Path removed = (root_ / (std::string(removalPrefix) + UUID::random().string())) +=
            adapterBundleExtension;
        moveItem(bundle, removed);
        approvals_.remove(id);
        std::error_code ignored;
        fs::remove_all(removed, ignored);
    }

    Path dataDirectory(const ClientID& id) const {
        Path folder = root_.parent_path() / "Adapter Data" / id.rawValue;
        createPrivateFolder(folder);
        return folder;
    }

private:
    static constexpr std::string_view installCopyPrefix = ".install-";
    static constexpr std::string_view removalPrefix = ".remove-";

    Path bundlePath(const ClientID& id) const { return (root_ / id.rawValue) += adapterBundleExtension; }

    /// What an install or an uninstall that was killed left behind. Only one host runs, and its store does
    /// one thing at a time.
    void removeAbandonedCopies() const {
        std::vector<Path> leftovers;
        std::error_code error;
        for (fs::directory_iterator entry(root_, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename();
            if (name.starts_with(installCopyPrefix) || name.starts_with(removalPrefix))
                leftovers.push_back(entry->path());
        }
        for (const Path& leftover : leftovers) {
            if (leftover.extension() == setAsideExtension && restoreSetAside(leftover))
                continue;
            std::error_code ignored;
            fs::remove_all(leftover, ignored);
        }
    }

    /// A replacement killed between its two moves leaves the installed bundle only under the name it was set
    /// aside as: it goes back, or the user's client would be gone. True when it went back, or when it must
    /// stay because it could not.
    bool restoreSetAside(const Path& leftover) const {
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(leftover, error)))
            return false;
        std::optional<ClientID> id;
        try {
            const auto manifest = decodeJson<AdapterBundleManifest>(readFile(leftover / "adapter.json"));
            AdapterManifestValidator::validate(manifest);
            id = manifest.client.id;
        } catch (const Error&) {
            return false;
        }
        const Path bundle = bundlePath(*id);
        if (bundle.parent_path() != root_ || isPresent(bundle))
            return false;
        fs::rename(leftover, bundle, error);
        return true;
    }

    Path installedBundle(const ClientID& id) const {
        Path bundle = bundlePath(id);
        if (bundle.parent_path() != root_ || !isPresent(bundle))
            throw AdapterBundleStoreError(notInstalled);
        return bundle;
    }

    Path root_;
    ApprovalFile approvals_;
};

} // namespace

std::optional<std::string> AdapterBundleListing::failure() const {
    if (broken.empty())
        return std::nullopt;
    std::vector<std::string> sentences;
    for (const Broken& bundle : broken)
        sentences.push_back(fmt::format("{}: {}", bundle.bundle.filename().native(), bundle.reason));
    return text::join(sentences, "\n");
}

Task<AdapterBundleListing> AdapterBundleStore::list() const {
    return worker_.run([folder = StoreFolder(root_), digests = digests_] { return folder.list(*digests); });
}

Task<InstalledAdapter> AdapterBundleStore::inspect(Path bundle) const {
    return worker_.run([bundle] { return inspectBundle(bundle); });
}

Task<InstalledAdapter> AdapterBundleStore::install(Path source) const {
    return worker_.run([folder = StoreFolder(root_), source] { return folder.install(source); });
}

Task<InstalledAdapter> AdapterBundleStore::approve(ClientID id, std::string expectedDigest) const {
    return worker_.run(
        [folder = StoreFolder(root_), id, expectedDigest] { return folder.approve(id, expectedDigest); });
}

Task<> AdapterBundleStore::revoke(ClientID id) const {
    return worker_.run([folder = StoreFolder(root_), id] { folder.revoke(id); });
}

Task<> AdapterBundleStore::uninstall(ClientID id) const {
    return worker_.run([folder = StoreFolder(root_), id] { folder.uninstall(id); });
}

Task<Path> AdapterBundleStore::dataDirectory(ClientID id) const {
    return worker_.run([folder = StoreFolder(root_), id] { return folder.dataDirectory(id); });
}

} // namespace velk
