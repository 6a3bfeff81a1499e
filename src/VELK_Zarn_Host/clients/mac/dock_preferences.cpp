#include "VELK_Zarn_Host/clients/mac/dock_preferences.hpp"

#include "base/text.hpp"
#include "base/utility.hpp"

#include <plist/plist.h>

#include <memory>

namespace velk {
namespace {

plist_t member(plist_t dictionary, const char* key, plist_type type) {
    plist_t value =
        plist_get_node_type(dictionary) == PLIST_DICT ? plist_dict_get_item(dictionary, key) : nullptr;
    return plist_get_node_type(value) == type ? value : nullptr;
}

} // namespace

std::vector<std::string> readDockBundleIdentifiers(const Path& preferences) {
    constexpr std::size_t largestFile = 16 << 20;
    plist_t root = nullptr;
    try {
        const std::string contents = readFile(preferences, largestFile);
        plist_from_memory(contents.data(), static_cast<std::uint32_t>(contents.size()), &root);
    } catch (const FileError&) {
        return {};
    }
    const std::unique_ptr<void, decltype(&plist_free)> owned(root, plist_free);

    std::vector<std::string> identifiers;
    plist_t tiles = member(root, "persistent-apps", PLIST_ARRAY);
    for (std::uint32_t index = 0; index < plist_array_get_size(tiles); ++index) {
        plist_t tile = member(plist_array_get_item(tiles, index), "tile-data", PLIST_DICT);
        if (plist_t name = member(tile, "bundle-identifier", PLIST_STRING)) {
            if (std::string identifier = text::sanitized(plist_get_string_ptr(name, nullptr));
                !contains(identifiers, identifier))
                identifiers.push_back(std::move(identifier));
        }
    }
    return identifiers;
}

} // namespace velk
