#include "adapter_protocol/bundle_manifest.hpp"

#include "adapter_protocol/limits.hpp"
#include "base/composed_text.hpp"
#include "base/text.hpp"
#include "base/utility.hpp"
#include "domain/client/built_in_manifests.hpp"
#include "wire/limits.hpp"

#include <unordered_map>
#include <unordered_set>

namespace velk {
namespace {

constexpr std::int64_t bundleSchemaVersion = 1;
constexpr std::string_view reservedPrefix = "com.larkfen.";

// In characters.
constexpr std::size_t versionLimit = 64;
constexpr std::size_t nameLimit = 128;
constexpr std::size_t subtitleLimit = 256;
constexpr std::size_t descriptionLimit = 1024;

bool fits(std::string_view value, std::size_t limit) {
    return text::characterCount(value) <= limit;
}

bool containsInvalidIdentifierCharacter(std::string_view value) {
    return std::ranges::any_of(text::scalars(value), [](char32_t scalar) {
        return !text::isAlphanumeric(scalar) && scalar != '-' && scalar != '.' && scalar != '_';
    });
}

bool isValidIdentifier(std::string_view value) {
    return !value.empty() && fits(value, nameLimit) && !containsInvalidIdentifierCharacter(value);
}

bool isValidDisplayText(std::string_view value, std::size_t limit = nameLimit) {
    return !text::trimmed(value).empty() && fits(value, limit);
}

bool isValidVersion(std::string_view version) {
    return isValidDisplayText(version, versionLimit);
}

bool isValidClientID(const ClientID& id) {
    if (id.rawValue.size() > VELKAdapterLimits::maximumClientIDBytes)
        return false;
    const auto pieces = text::split(id.rawValue, '.', text::EmptyPieces::keep);
    return pieces.size() >= 2 && std::ranges::all_of(pieces, isValidIdentifier);
}

bool isSafeRelativePath(std::string_view path) {
    // The system would stop reading at U+0000, and so run another file than the one that was checked.
    if (path.empty() || path.find_first_of("\\\0", 0, 2) != std::string_view::npos)
        return false;
    return std::ranges::none_of(text::split(path, '/', text::EmptyPieces::keep), [](std::string_view piece) {
        return piece.empty() || piece == "." || piece == "..";
    });
}

bool isValidPresentation(const ClientManifest& client) {
    return isValidDisplayText(client.displayName) && isValidDisplayText(client.symbol) &&
           fits(client.subtitle, subtitleLimit) && client.surfaceStyle != ControllerSurfaceStyle::local;
}

bool isValidBehavior(const ControlBehaviorDescriptor& behavior) {
    // A longer one could never stream.
    const bool fitsStream = behavior.id.size() <= ControllerWireLimits::maximumRealtimeBehaviorIDBytes;
    return isValidIdentifier(behavior.id) && fitsStream && isValidDisplayText(behavior.title) &&
           fits(behavior.description, descriptionLimit) && isValidDisplayText(behavior.symbol) &&
           !behavior.compatibleControlTypes.empty();
}

template <typename Item>
bool hasDistinctIDs(const std::vector<Item>& items) {
    std::unordered_set<std::string> seen;
    return std::ranges::all_of(items,
                               [&](const Item& item) { return seen.insert(text::composed(item.id)).second; });
}

bool hasValidAssignments(const ClientManifest& client) {
    std::unordered_map<std::string, const ControlBehaviorDescriptor*> behaviors;
    for (const auto& behavior : client.behaviors)
        behaviors.emplace(text::composed(behavior.id), &behavior);

    return std::ranges::all_of(client.defaultAssignments, [&](const auto& entry) {
        const auto& [control, assignment] = entry;
        if (assignment.behaviorID == BuiltInClientManifests::clientSwitcherBehavior().id)
            return control == ControlID::touch0;
        const auto* behavior = lookUp(behaviors, text::composed(assignment.behaviorID));
        return behavior && (*behavior)->compatibleControlTypes.contains(type(control));
    });
}

/// For a setting or one of its options.
template <typename Item>
bool isValidEntry(const Item& item) {
    return isValidIdentifier(item.id) && isValidDisplayText(item.title) &&
           (!item.detail || fits(*item.detail, descriptionLimit));
}

bool isValidSetting(const ClientSettingDescriptor& setting) {
    return isValidEntry(setting) && hasDistinctIDs(setting.options) &&
           std::ranges::all_of(setting.options, isValidEntry<ClientOption>) &&
           (setting.kind != ClientSettingKind::choice || !setting.options.empty());
}

void require(bool holds, AdapterManifestFailure failure) {
    if (!holds)
        throw AdapterManifestError(failure);
}

} // namespace

void AdapterManifestValidator::validate(const AdapterBundleManifest& manifest) {
    using enum AdapterManifestFailure;
    const ClientManifest& client = manifest.client;

    require(manifest.bundleSchemaVersion == bundleSchemaVersion, unsupportedBundleSchema);
    require(manifest.adapterProtocolVersion == VELKAdapterProtocolVersion::current,
            unsupportedAdapterProtocol);
    require(isValidClientID(client.id), invalidClientID);
    require(!text::lowercased(client.id.rawValue).starts_with(reservedPrefix), reservedClientID);
    require(isValidVersion(manifest.adapterVersion), invalidVersion);
    require(isSafeRelativePath(manifest.executable), invalidExecutable);
    require(isValidPresentation(client), invalidPresentation);
    require(std::ranges::all_of(client.behaviors, isValidBehavior), invalidBehavior);
    require(hasDistinctIDs(client.behaviors), duplicateBehavior);
    require(hasValidAssignments(client), invalidDefaultAssignment);
    require(hasDistinctIDs(client.settings), duplicateSetting);
    require(std::ranges::all_of(client.settings, isValidSetting), invalidSetting);
    // It goes to every controller in the catalog beside the others, and to the adapter's channel in a line.
    require(encodeJson(client).size() <= VELKAdapterLimits::maximumMessageBytes, manifestTooLarge);
}

} // namespace velk
