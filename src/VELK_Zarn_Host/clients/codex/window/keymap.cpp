#include "VELK_Zarn_Host/clients/codex/window/keymap.hpp"

#include "base/codec.hpp"
#include "base/json_writer.hpp"
#include "base/utility.hpp"
#include "base/written_json.hpp"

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
        keymap.contents_ = readFileIfPresent(file);
        if (const auto& contents = keymap.contents_; contents && !contents->empty()) {
            keymap.entries_ = decodeJson<std::vector<Json>>(*contents);
            const std::vector<std::string_view> written = writtenElements(*contents);
            // Entries are written back by their place, so the two readings must be of the same entries.
            if (!readsAs(written, Json(keymap.entries_)))
                throw Error("The keymap reads differently as written");
            keymap.writtenEntries_.assign(written.begin(), written.end());
        }
        for (const Json& entry : keymap.entries_)
            fromJson<CodexKeybinding>(entry);
    } catch (const Error&) {
        throw CodexKeyboardShortcutError(CodexKeyboardShortcutFailure::invalidKeymap);
    }
    return keymap;
}

bool CodexKeymap::write(const Path& file) const {
    // A value would round what it cannot hold exactly, such as a number beyond 64 bits.
    JsonWriter writer({.pretty = true});
    const bool marked = contents_ && contents_->starts_with(byteOrderMark);
    writer.beginArray();
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        if (const auto& written = writtenEntries_[index])
            writer.encoded(*written);
        else
            writer.value(entries_[index]);
    }
    writer.endArray();
    return replaceFileIfUnchanged(file, (marked ? std::string(byteOrderMark) : "") + writer.take() + '\n',
                                  contents_);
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
    writtenEntries_.emplace_back();
}

void CodexKeymap::remove(std::string_view command) {
    for (std::size_t index = entries_.size(); index-- > 0;) {
        if (isEntryOf(command)(entries_[index])) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
            writtenEntries_.erase(writtenEntries_.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
}

} // namespace velk
