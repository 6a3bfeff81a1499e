#pragma once

#include "adapter_protocol/bundle_manifest.hpp"
#include "base/files.hpp"

namespace velk {

/// What inspecting a bundle has found.
struct InstalledAdapter {
    AdapterBundleManifest manifest;
    Path bundleURL;
    Path executableURL;
    /// SHA-256 over every file's name, permissions and contents: what the user's approval is tied to.
    std::string digest;
    bool isApproved = false;

    const ClientID& id() const { return manifest.client.id; }

    friend bool operator==(const InstalledAdapter&, const InstalledAdapter&) = default;
};

} // namespace velk
