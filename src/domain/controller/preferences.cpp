#include "domain/controller/preferences.hpp"

#include "base/utility.hpp"
#include "domain/dictation/transcription.hpp"

namespace velk {
namespace {

constexpr std::int64_t lastVersionWithoutLayoutModes = 13;
constexpr std::int64_t firstVersionWithAssignments = 16;
constexpr std::int64_t lastVersionWithDialFunction = 20;

/// The fields that every version stores under their own names.
void visitStableFields(auto& preferences, auto visit) {
    visit("taskKeyOrder", preferences.taskKeyOrder);
    visit("doubleTapTaskPreviewEnabled", preferences.doubleTapTaskPreviewEnabled);
    visit("acrylicStatusIconsEnabled", preferences.acrylicStatusIconsEnabled);
    visit("macJoystickMode", preferences.macJoystickMode);
    visit("clientJoystickMode", preferences.clientJoystickMode);
    visit("excludedDialBehaviorIDs", preferences.excludedDialBehaviorIDs);
    visit("excludedJoystickModeIDs", preferences.excludedJoystickModeIDs);
    visit("macAppAssignmentsByHost", preferences.macAppAssignmentsByHost);
    visit("macApplicationLayoutModeByHost", preferences.macApplicationLayoutModeByHost);
    visit("microphoneInputDeviceIDByHost", preferences.microphoneInputDeviceIDByHost);
    visit("microphoneInputDeviceID", preferences.legacyMicrophoneInputDeviceID);
    visit("mechanicalSoundEnabled", preferences.mechanicalSoundEnabled);
    visit("mechanicalSoundVolume", preferences.mechanicalSoundVolume);
    visit("alertSoundsEnabled", preferences.alertSoundsEnabled);
    visit("hapticsEnabled", preferences.hapticsEnabled);
    visit("hapticIntensity", preferences.hapticIntensity);
}

/// A flat array that alternates key and value.
template <typename Key, typename Value>
Json encodePairs(const std::map<Key, Value>& map) {
    Json::Array pairs;
    for (const auto& [key, value] : map)
        pairs.insert(pairs.end(), {toJson(key), toJson(value)});
    return pairs;
}

template <typename Key, typename Value>
void readPairs(std::map<Key, Value>& map, const Json& object, const char* key) {
    if (object[key].isNull())
        return;
    const auto pairs = coding::read<Json::Array>(object, key, {});
    if (pairs.size() % 2 != 0)
        throw JsonError(JsonError::Kind::dataCorrupted, "A key has no value", key);
    map.clear();
    for (std::size_t index = 0; index < pairs.size(); index += 2)
        map[coding::decodeAt<Key>(key, pairs[index], {})] =
            coding::decodeAt<Value>(key, pairs[index + 1], {});
}

std::vector<std::string> offered(const std::vector<std::string>& candidates,
                                 const std::set<std::string>& excluded) {
    auto kept = candidates;
    std::erase_if(kept, [&](const std::string& id) { return excluded.contains(id); });
    if (kept.empty() && !candidates.empty())
        kept.push_back(candidates.front());
    return kept;
}

} // namespace

std::map<JoystickDirection, std::string> ControllerPreferences::defaultJoystickAssignments() {
    std::map<JoystickDirection, std::string> assignments;
    for (const JoystickDirection direction : allCases<JoystickDirection>()) {
        if (const auto command = defaultCommandID(direction))
            assignments[direction] = *command;
    }
    return assignments;
}

std::vector<std::string>
ControllerPreferences::offeredDialBehaviorIDs(const std::vector<std::string>& candidates) const {
    return offered(candidates, excludedDialBehaviorIDs);
}

std::vector<std::string>
ControllerPreferences::offeredJoystickModeIDs(const std::vector<std::string>& candidates) const {
    return offered(candidates, excludedJoystickModeIDs);
}

void ControllerPreferences::assignBehavior(const ControlBehaviorDescriptor& behavior, ControlID control) {
    controlAssignments[control] = {behavior.id, behavior.keycap};
}

void ControllerPreferences::assignSymbol(std::optional<std::string> symbol, ControlID control) {
    if (auto* assignment = lookUp(controlAssignments, control))
        assignment->symbolOverride = std::move(symbol);
}

void ControllerPreferences::resetControlAssignments(
    std::map<ControlID, ControlBehaviorAssignment> assignments) {
    controlAssignments = std::move(assignments);
    joystickAssignments = defaultJoystickAssignments();
}

std::string ControllerPreferences::microphoneInputDeviceID(const std::optional<std::string>& hostID) const {
    const auto* device = hostID ? lookUp(microphoneInputDeviceIDByHost, *hostID) : nullptr;
    return device ? *device : TranscriptionInputDeviceID::thisIPhone;
}

void ControllerPreferences::setMicrophoneInputDeviceID(std::string deviceID, const std::string& hostID) {
    microphoneInputDeviceIDByHost[hostID] = std::move(deviceID);
}

MacApplicationLayoutMode
ControllerPreferences::macApplicationLayoutMode(const std::optional<std::string>& hostID) const {
    const auto* mode = hostID ? lookUp(macApplicationLayoutModeByHost, *hostID) : nullptr;
    return mode ? *mode : MacApplicationLayoutMode::dock;
}

void ControllerPreferences::setMacApplicationLayoutMode(MacApplicationLayoutMode mode,
                                                        const std::string& hostID) {
    macApplicationLayoutModeByHost[hostID] = mode;
}

void ControllerPreferences::removeMachineSettings(std::string hostID) {
    macAppAssignmentsByHost.erase(hostID);
    macApplicationLayoutModeByHost.erase(hostID);
    microphoneInputDeviceIDByHost.erase(hostID);
}

void ControllerPreferences::migrateLegacyMachineSettings(const std::optional<std::string>& hostID) {
    if (hostID && legacyMicrophoneInputDeviceID)
        microphoneInputDeviceIDByHost.try_emplace(*hostID, *std::exchange(legacyMicrophoneInputDeviceID, {}));
}

bool ControllerPreferences::migrateLegacyDialAssignment(
    const std::set<std::string>& supportedBehaviorIDs,
    const std::optional<std::string>& localDialBehaviorID) {
    const auto function = std::exchange(legacyDialFunction, {});
    if (!function)
        return false;
    const std::map<std::string, std::optional<std::string>> behaviorIDs{
        {"model", "settings.model"},
        {"reasoning", "settings.reasoning"},
        {"permissions", "settings.permissions"},
        {"volume", "mac.systemVolume"},
        {"tactileDetents", localDialBehaviorID},
    };
    if (const auto* id = lookUp(behaviorIDs, *function); id && *id && supportedBehaviorIDs.contains(**id))
        controlAssignments[ControlID::dial0].behaviorID = **id;
    return true;
}

Json JsonCoder<ControllerPreferences>::encode(const ControllerPreferences& value,
                                              const JsonOptions& options) {
    Json::Object object{
        {"version", ControllerPreferences::currentVersion},
        {"controlAssignments", encodePairs(value.controlAssignments)},
        {"joystickAssignments", encodePairs(value.joystickAssignments)},
    };
    visitStableFields(
        value, [&](const char* key, const auto& field) { coding::write(object, key, field, options); });
    return object;
}

ControllerPreferences JsonCoder<ControllerPreferences>::decode(const Json& json, const JsonOptions& options) {
    const auto version = coding::read<std::optional<std::int64_t>>(json, "version", options).value_or(1);
    const auto readIfPresent = [&](const char* key, auto& field) {
        coding::readField(field, json, {.key = key, .isDefaulted = true}, options);
    };

    ControllerPreferences preferences;
    visitStableFields(preferences, readIfPresent);
    if (json["acrylicStatusIconsEnabled"].isNull())
        readIfPresent("agentStatusIconsEnabled", preferences.acrylicStatusIconsEnabled);
    if (json["macAppAssignmentsByHost"].isNull())
        readIfPresent("macAppAssignmentsByHelper", preferences.macAppAssignmentsByHost);
    if (version >= firstVersionWithAssignments) {
        readPairs(preferences.controlAssignments, json, "controlAssignments");
        readPairs(preferences.joystickAssignments, json, "joystickAssignments");
    }
    if (version <= lastVersionWithoutLayoutModes) {
        for (const auto& [hostID, slots] : preferences.macAppAssignmentsByHost)
            preferences.macApplicationLayoutModeByHost.try_emplace(hostID, MacApplicationLayoutMode::custom);
    }
    if (version <= lastVersionWithDialFunction)
        readIfPresent("dialFunction", preferences.legacyDialFunction);
    return preferences;
}

} // namespace velk
