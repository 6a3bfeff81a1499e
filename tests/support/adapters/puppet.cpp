#include "support/adapters/puppet.hpp"

#include "support/locations.hpp"

namespace velk::test {

Path sampleBundle() {
    return sourceFolder() / "docs/Notes.velkzarnclient";
}

AdapterBundleManifest sampleManifest() {
    return decodeJson<AdapterBundleManifest>(readFile(sampleBundle() / "adapter.json"));
}

Path Puppet::write(const Path& folder) const {
    AdapterBundleManifest manifest = sampleManifest();
    manifest.executable = "puppet.py";
    manifest.client.id = id;
    manifest.client.displayName = id.rawValue;
    manifest.client.techniques = techniques;

    Path bundle = folder / (id.rawValue + ".velkzarnclient");
    writeFileAtomically(bundle / "adapter.json", encodeJson(manifest));
    writeFileAtomically(bundle / "puppet.py", readFile(sourceFolder() / "tests/support/adapters/puppet.py"),
                        std::filesystem::perms::owner_all);
    return bundle;
}

ClientAction Puppet::action(std::string python) const {
    return {.clientID = id, .behaviorID = "notes.add", .value = std::move(python)};
}

Json reported(const ClientActionResult& result) {
    const std::string detail = result.detail.value_or("null");
    return Json::tryParse(detail).value_or(detail);
}

} // namespace velk::test
