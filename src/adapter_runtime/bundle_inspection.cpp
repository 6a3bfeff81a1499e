#include "adapter_runtime/bundle_inspection.hpp"

#include "adapter_protocol/limits.hpp"
#include "base/composed_text.hpp"
#include "base/crypto.hpp"
#include "platform/child_process.hpp"

namespace velk {
namespace {

namespace fs = std::filesystem;
using enum AdapterBundleStoreFailure;

constexpr std::string_view manifestName = "adapter.json";
constexpr std::size_t readSize = 256 << 10;

fs::file_status ownStatus(const Path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error)
        throw FileError("read", path, static_cast<std::errc>(error.value()));
    return status;
}

struct HashedBundle {
    std::string digest;
    /// The very bytes that went into the digest.
    std::optional<std::string> manifestText;
    std::set<Path> files;
};

HashedBundle hashBundle(const Path& bundle, const std::vector<BundleItem>& items) {
    HashedBundle hashed;
    SHA256Hasher hasher;
    std::uint64_t total = 0;
    for (const auto& [name, status] : items) {
        if (fs::is_symlink(status))
            throw AdapterBundleStoreError(symbolicLink);
        if (!fs::is_regular_file(status))
            continue;

        const ReadableFile file(bundle / name);
        total = saturatingAdd(total, file.size());
        if (total > VELKAdapterLimits::maximumBundleBytes)
            throw AdapterBundleStoreError(bundleTooLarge);

        hasher.update(asBytes(name.native()));
        hasher.update(asBytes(std::to_string(static_cast<unsigned>(status.permissions()))));
        std::string* copy = name == manifestName ? &hashed.manifestText.emplace() : nullptr;
        for (std::uint64_t offset = 0; offset < file.size(); offset += readSize) {
            const std::string piece = file.read(offset, readSize);
            hasher.update(asBytes(piece));
            if (copy)
                copy->append(piece);
        }
        hashed.files.insert(name);
    }
    hashed.digest = encodeHex(hasher.finish());
    return hashed;
}

AdapterBundleManifest decodeManifest(std::string_view json) {
    try {
        auto manifest = decodeJson<AdapterBundleManifest>(json);
        AdapterManifestValidator::validate(manifest);
        return manifest;
    } catch (const Error& error) {
        throw AdapterBundleStoreError(invalidManifest, error.what());
    }
}

Path bundleFolder(const Path& bundle) {
    const Path folder = bundle.has_filename() ? bundle : bundle.parent_path();
    if (folder.extension() != adapterBundleExtension)
        throw AdapterBundleStoreError(invalidExtension);
    if (const auto status = ownStatus(folder); !fs::is_directory(status))
        throw AdapterBundleStoreError(fs::is_symlink(status) ? symbolicLink : invalidExtension);
    return folder;
}

InstalledAdapter inspected(const Path& bundle, const HashedBundle& hashed,
                           const AdapterApprovals& approvals) {
    if (!hashed.manifestText)
        throw AdapterBundleStoreError(missingManifest);
    AdapterBundleManifest manifest = decodeManifest(*hashed.manifestText);

    const Path executable = (bundleFolder(bundle) / manifest.executable).lexically_normal();
    if (!hashed.files.contains(manifest.executable) || !isExecutableFile(executable))
        throw AdapterBundleStoreError(executableUnavailable);

    const std::string* approvedDigest = lookUp(approvals, manifest.client.id);
    const bool isApproved = approvedDigest && *approvedDigest == hashed.digest;
    return {std::move(manifest), bundle, executable, hashed.digest, isApproved};
}

} // namespace

struct BundleDigests::Hashed {
    /// Each item's stamp, taken before it was read.
    std::vector<std::pair<BundleItem, FileStamp>> items;
    HashedBundle bundle;
};

InstalledAdapter BundleDigests::inspect(const Path& bundle, const AdapterApprovals& approvals) {
    const Path folder = bundleFolder(bundle);
    std::vector<BundleItem> items = bundleFiles(folder);
    std::vector<std::pair<BundleItem, FileStamp>> stamped;
    for (BundleItem& item : items)
        stamped.emplace_back(item, FileStamp(folder / item.name));

    const auto* kept = lookUp(hashed_, folder);
    const bool isUnchanged =
        kept && (*kept)->items.size() == stamped.size() &&
        std::ranges::equal((*kept)->items, stamped, [](const auto& before, const auto& now) {
            return before.first.name == now.first.name &&
                   before.first.status.type() == now.first.status.type() &&
                   before.first.status.permissions() == now.first.status.permissions() &&
                   now.second.isUnchangedSince(before.second);
        });
    if (!isUnchanged) {
        hashed_.erase(folder);
        auto hashed = std::make_shared<Hashed>(Hashed{std::move(stamped), hashBundle(folder, items)});
        kept = &hashed_.emplace(folder, std::move(hashed)).first->second;
    }
    return inspected(bundle, (*kept)->bundle, approvals);
}

void BundleDigests::keepOnly(const std::set<Path>& bundles) {
    std::erase_if(hashed_, [&](const auto& entry) { return !bundles.contains(entry.first); });
}

std::vector<BundleItem> bundleFiles(const Path& bundle) {
    // Whole paths are compared as text, not folder by folder. The raw name orders those that compose alike.
    std::map<std::pair<std::string, std::string>, BundleItem> sorted;
    std::error_code error;
    for (fs::recursive_directory_iterator item(bundle, error), end; !error && item != end;
         item.increment(error)) {
        const Path name = item->path().lexically_relative(bundle);
        sorted.try_emplace({text::composed(name.native()), name}, BundleItem{name, ownStatus(item->path())});
    }
    // What cannot be listed could still be run, and would be left out of the digest.
    if (error)
        throw FileError("list everything in", bundle, static_cast<std::errc>(error.value()));

    std::vector<BundleItem> items;
    for (auto& entry : sorted)
        items.push_back(std::move(entry.second));
    return items;
}

InstalledAdapter inspectBundle(const Path& bundle, const AdapterApprovals& approvals) {
    const Path folder = bundleFolder(bundle);
    return inspected(bundle, hashBundle(folder, bundleFiles(folder)), approvals);
}

} // namespace velk
