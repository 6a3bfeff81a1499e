#pragma once

#include "adapter_protocol/bundle_manifest.hpp"
#include "base/files.hpp"
#include "domain/client/action.hpp"

namespace velk::test {

/// The bundle of docs/adapters.md.
Path sampleBundle();
AdapterBundleManifest sampleManifest();

/// A custom client whose adapter, "puppet.py", does whatever a test tells it to.
struct Puppet {
    ClientID id{"org.example.puppet"};
    std::set<ClientTechnique> techniques;

    /// Writes the bundle into `folder` and returns its path.
    Path write(const Path& folder) const;
    ClientAction action(std::string python) const;
};

/// What a puppet's code left in `detail`.
Json reported(const ClientActionResult& result);

} // namespace velk::test
