#include "VELK_Zarn_Host/clients/codex/window/keymap.hpp"

#include "base/codec.hpp"
#include "base/utility.hpp"

namespace velk {
namespace {

const std::map<std::string_view, std::string> defaultAccelerators{
    {"navigateBack", "CmdOrCtrl+["}, {"navigateForward", "CmdOrCtrl+]"}, {"toggleSidebar", "CmdOrCtrl+B"}};

auto isEntryOf(std::string_view command) {
    return [command](const Json& entry) { return entry["command"].stringView() == command; };
}

} // namespace

CodexKeymap CodexKeymap::read(const Path& file) {
    CodexKeymap keymap;
    try {
        if (const auto contents = readFileIfPresent(file); contents && !contents->empty())
            keymap.entries_ = decodeJson<std::vector<Json>>(*contents);
        for (const Json& entry : keymap.entries_)
            fromJson<CodexKeybinding>(entry);
    } catch (const Error&) {
        throw CodexKeyboardShortcutError(CodexKeyboardShortcutFailure::invalidKeymap);
    }
    return keymap;
}

void CodexKeymap::write(const Path& file) const {
    writeFileAtomically(file, Json(entries_).dump({.pretty = true}) + '\n');
}

bool CodexKeymap::mentions(std::string_view command) const {
    return std::ranges::any_of(entries_, isEntryOf(command));
}

std::vector<std::string> CodexKeymap::accelerators(std::string_view command) const {
    std::vector<std::string> keys;
    for (const Json& entry : entries_) {
        if (!isEntryOf(command)(entry))
            continue;
        if (entry["key"].isNull())
            return {};
        keys.push_back(*entry["key"].string());
    }
    if (const std::string* standard = lookUp(defaultAccelerators, command); standard && keys.empty())
        keys.push_back(*standard);
    return keys;
}

std::vector<std::string> CodexKeymap::takenAccelerators() const {
    std::vector<std::string> keys;
    for (const Json& entry : entries_) {
        if (const auto key = entry["key"].string())
            keys.push_back(*key);
    }
    for (const auto& [command, key] : defaultAccelerators)
        keys.push_back(key);
    return keys;
}

void CodexKeymap::add(const CodexKeybinding& binding) {
    entries_.push_back(toJson(binding));
}

void CodexKeymap::remove(std::string_view command) {
    std::erase_if(entries_, isEntryOf(command));
}

} // namespace velk
