#include "VELK_Zarn_Host/clients/claude/status/hook_installer.hpp"

#include "VELK_Zarn_Host/clients/claude/claude_desktop.hpp"
#include "base/json_writer.hpp"
#include "base/private_folder.hpp"
#include "base/text.hpp"
#include "base/written_json.hpp"

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>

namespace velk::claude {
namespace {

constexpr const char* hookEvents[] = {
    "SessionStart",       "UserPromptSubmit",  "PreToolUse",        "PostToolUse",
    "PostToolUseFailure", "PostToolBatch",     "PermissionRequest", "PermissionDenied",
    "Elicitation",        "ElicitationResult", "Notification",      "Stop",
    "StopFailure",        "SessionEnd",
};

// It never fails, so as not to disturb Claude Code, and an event gets its name only once it is complete.
constexpr std::string_view scriptBody = R"sh(/bin/mkdir -p "$event_dir" >/dev/null 2>&1 || exit 0
tmp=$(/usr/bin/mktemp "$event_dir/.event.XXXXXX") || exit 0
/bin/cat > "$tmp" || { /bin/rm -f "$tmp"; exit 0; }
/bin/mv "$tmp" "$event_dir/event.$$.${tmp##*.}.json" >/dev/null 2>&1 || true
exit 0)sh";

std::string shellQuoted(const Path& path) {
    return "'" + text::replacing(path.native(), "'", R"('\'')") + "'";
}

bool holds(const Path& file, std::string_view contents) {
    try {
        return readFile(file) == contents;
    } catch (const FileError&) {
        return false;
    }
}

void writeScript(const Path& script, const Path& eventFolder) {
    const std::string contents =
        fmt::format("#!/bin/sh\numask 077\nevent_dir={}\n{}", shellQuoted(eventFolder), scriptBody);
    if (!holds(script, contents))
        writeFileAtomically(script, contents, std::filesystem::perms::owner_all);
    else if (::chmod(script.c_str(), S_IRWXU) != 0)
        throw FileError("set the permissions of", script);
}

bool runsCommand(const Json& entry, const std::string& command) {
    const Json::Array& hooks = entry["hooks"].elements();
    return std::ranges::all_of(hooks, [](const Json& hook) { return hook.object() != nullptr; }) &&
           std::ranges::any_of(hooks,
                               [&](const Json& hook) { return hook["command"].stringView() == command; });
}

/// Each write of the settings is begun again from what the file then holds while another program changes
/// it; a few times, for one that writes now and then, and not for ever, for one that never stops.
constexpr int maximumSettingsWrites = 10;

/// The events of the table that the hooks do not yet run the command for.
std::vector<std::string_view> eventsWithout(const Json& hooks, const std::string& command) {
    std::vector<std::string_view> events;
    for (const char* event : hookEvents) {
        const Json::Array& entries = hooks[event].elements();
        if (std::ranges::none_of(entries, [&](const Json& entry) { return runsCommand(entry, command); }))
            events.emplace_back(event);
    }
    return events;
}

void writeHooks(JsonWriter& writer, const Json& hooks, std::string_view written,
                const std::vector<std::string_view>& missing, const std::string& command) {
    auto events = hooks.object() ? writtenMembers(written) : decltype(writtenMembers(written)){};
    if (hooks.object() && !readsAs(events, hooks))
        throw Error("Claude Code's settings read differently as written");
    for (const std::string_view event : missing)
        events.try_emplace(std::string(event));
    const Json entry =
        Json::Object{{"hooks", Json::Array(1, Json::Object{{"type", "command"}, {"command", command}})}};

    writer.beginObject();
    for (const auto& [event, value] : events) {
        writer.key(event);
        if (std::ranges::find(missing, event) == missing.end()) {
            writer.encoded(value);
            continue;
        }
        writer.beginArray();
        if (hooks[event].array()) {
            for (const std::string_view element : writtenElements(value))
                writer.encoded(element);
        }
        writer.value(entry);
        writer.endArray();
    }
    writer.endObject();
}

/// The settings with the command added where it is missing, or nothing when it is nowhere. What is not
/// changed keeps the text it was written with: a `Json` would round numbers that it cannot hold exactly.
std::optional<std::string> withCommand(std::string_view written, const std::string& command) {
    const Json settings = Json::parse(written);
    if (!settings.object())
        throw Error("Claude Code's settings are not a JSON object");
    const Json& hooks = settings["hooks"];
    const std::vector<std::string_view> missing = eventsWithout(hooks, command);
    if (missing.empty())
        return std::nullopt;

    // What is not changed is written back by its text, so the two readings must be of the same members.
    auto members = writtenMembers(written);
    if (!readsAs(members, settings))
        throw Error("Claude Code's settings read differently as written");
    members.try_emplace("hooks");
    JsonWriter writer({.pretty = true});
    writer.beginObject();
    for (const auto& [key, value] : members) {
        writer.key(key);
        if (key == "hooks")
            writeHooks(writer, hooks, value, missing, command);
        else
            writer.encoded(value);
    }
    writer.endObject();
    return (written.starts_with(byteOrderMark) ? std::string(byteOrderMark) : "") + writer.take() + "\n";
}

void registerCommand(const Path& file, const std::string& command) {
    for (int write = 0; write < maximumSettingsWrites; ++write) {
        const std::optional<std::string> written = readFileIfPresent(file);
        const auto changed = withCommand(written.value_or("{}"), command);
        if (!changed) {
            // A host killed while it wrote may have left its temporary beside settings that are whole.
            removeAbandonedTemporariesBeside(file);
            return;
        }
        if (replaceFileIfUnchanged(file, *changed, written))
            return;
    }
    throw Error("The hooks were not installed: another program kept changing Claude Code's settings");
}

} // namespace

void installHooks(const Paths& paths) {
    const Path script = paths.product / "ClaudeStatusHook.sh";
    // The settings would keep another name for the script than this one, and gain entries at every start.
    if (!text::isValidUTF8(script.native()))
        throw Error("The hooks were not installed: the path of the status hook script is not valid UTF-8, "
                    "which Claude Code's settings cannot hold");
    createPrivateFolder(paths.product);
    createPrivateFolder(hookEventFolder(paths));
    writeScript(script, hookEventFolder(paths));
    registerCommand(settingsFile(paths), shellQuoted(script));
}

} // namespace velk::claude
