#include "platform/linux/desktop/application_locator.hpp"

#include "base/text.hpp"
#include "platform/linux/xdg_paths.hpp"

#include <glib.h>
#include <plist/plist.h>

#include <set>

namespace velk {
namespace {

namespace fs = std::filesystem;

constexpr auto dictionaryInBundle = "Contents/Info.plist";

constexpr std::pair<std::string_view, std::string_view> aliases[] = {
    {"chatgpt", "com.openai.codex"},
    {"codex", "com.openai.codex"},
    {"codex-desktop", "com.openai.codex"},
    {"claude", "com.anthropic.claudefordesktop"},
    {"claude-desktop", "com.anthropic.claudefordesktop"},
    {"cursor", "com.todesktop.230313mzl4w4u92"},
};

template <typename Iterator>
std::vector<Path> pathsWithExtension(const Path& folder, std::string_view extension) {
    std::vector<Path> paths;
    std::error_code failure;
    for (Iterator entry(folder, failure), end; entry != end; entry.increment(failure)) {
        if (entry->path().extension() == extension)
            paths.push_back(entry->path());
    }
    std::ranges::sort(paths);
    return paths;
}

std::vector<Path> bundlesIn(const Path& folder) {
    return pathsWithExtension<fs::directory_iterator>(folder, ".app");
}

std::optional<std::string> dictionaryText(plist_t dictionary, const char* key) {
    const plist_t item = plist_dict_get_item(dictionary, key);
    if (plist_get_node_type(item) != PLIST_STRING)
        return std::nullopt;
    return plist_get_string_ptr(item, nullptr);
}

std::string shortened(std::string_view name) {
    return std::string(text::firstCharacters(name, std::numeric_limits<std::size_t>::max(),
                                             ApplicationLocator::longestName));
}

std::string taken(gchar* text) {
    const ScopeExit release([text] { g_free(text); });
    return text ? text : "";
}

/// Without the field codes that stand for files and URLs.
std::vector<std::string> commandOf(const std::string& commandLine) {
    g_auto(GStrv) words = nullptr;
    std::vector<std::string> command;
    g_shell_parse_argv(commandLine.c_str(), nullptr, &words, nullptr);
    for (gchar** word = words; word && *word; ++word) {
        const std::string_view text = *word;
        if (text.size() != 2 || text[0] != '%' || text == "%%")
            command.push_back(text::replacing(text, "%%", "%"));
    }
    return command;
}

} // namespace

ApplicationLocator::ApplicationLocator(const Path& home)
    : bundleFolders_{home / "Applications", "/Applications"},
      entryFolders_{xdgDataHome(home) / "applications"} {
    const std::string shared = environmentVariable("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
    for (const std::string_view folder : text::split(shared, ':'))
        entryFolders_.push_back(Path(folder) / "applications");
    refresh();
}

void ApplicationLocator::refresh() {
    std::error_code ignored;
    std::vector<fs::file_time_type> dates;
    for (const Path& folder : entryFolders_)
        dates.push_back(fs::last_write_time(folder, ignored));
    for (const Path& folder : bundleFolders_) {
        dates.push_back(fs::last_write_time(folder, ignored));
        for (const Path& bundle : bundlesIn(folder))
            dates.push_back(fs::last_write_time(bundle / dictionaryInBundle, ignored));
    }
    if (dates == std::exchange(scannedDates_, dates))
        return;
    ++scanCount_;

    entries_.clear();
    indexes_.clear();
    windowIndexes_.clear();
    addBundles();
    addDesktopEntries();
    nameAgentsByTheirWindows();
}

std::vector<InstalledApplication> ApplicationLocator::applications() const {
    std::vector<InstalledApplication> applications;
    std::ranges::transform(entries_, std::back_inserter(applications), &Entry::application);
    return applications;
}

const InstalledApplication* ApplicationLocator::find(std::string_view bundleIdentifier) const {
    const auto found = indexes_.find(std::string(bundleIdentifier));
    return found == indexes_.end() ? nullptr : &entries_[found->second].application;
}

const InstalledApplication* ApplicationLocator::identify(const Traits& traits) const {
    for (const std::string& name : traits.names) {
        // Helpers, such as a handler of links, may claim the class of their application's windows too.
        if (const InstalledApplication* application = find(identifierFor(name)))
            return application;
        if (const auto found = windowIndexes_.find(text::lowercased(identifierFor(name)));
            found != windowIndexes_.end())
            return &entries_[found->second].application;
    }
    for (const auto& [application, windowNames] : entries_) {
        // With arguments, the program may be an interpreter that runs many applications.
        const bool isItsProgram =
            application.command.size() == 1 &&
            Path(application.command.front()).filename() == traits.executable.filename();
        if (isItsProgram || traits.executable.native().starts_with(application.location.native() + '/'))
            return &application;
    }
    return nullptr;
}

std::string ApplicationLocator::identifierFor(std::string_view name) {
    const auto* alias =
        findBy(aliases, [](const auto& entry) { return entry.first; }, text::lowercased(name));
    return std::string(alias ? alias->second : name);
}

std::optional<ApplicationLocator::Entry> ApplicationLocator::readBundle(const Path& folder) {
    std::string bytes;
    try {
        bytes = readFile(folder / dictionaryInBundle, largestDescription);
    } catch (const FileError&) {
        return std::nullopt;
    }
    plist_t dictionary = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &dictionary);
    const ScopeExit release([&] { plist_free(dictionary); });
    // An identifier cannot be cut, and a desktop entry's is a file name, no longer than this.
    const auto identifier = dictionaryText(dictionary, "CFBundleIdentifier");
    if (!identifier || identifier->size() > ApplicationLocator::longestName)
        return std::nullopt;

    const std::string name = dictionaryText(dictionary, "CFBundleName").value_or(folder.stem());
    const auto icon = dictionaryText(dictionary, "CFBundleIconFile");
    return Entry{{.bundleIdentifier = *identifier,
                  .name = shortened(dictionaryText(dictionary, "CFBundleDisplayName").value_or(name)),
                  .location = folder,
                  .version = dictionaryText(dictionary, "CFBundleShortVersionString"),
                  .build = dictionaryText(dictionary, "CFBundleVersion"),
                  .command = {folder / "Contents/MacOS" /
                              dictionaryText(dictionary, "CFBundleExecutable").value_or(folder.stem())},
                  .icon = icon ? folder / "Contents/Resources" / *icon : Path()},
                 {text::lowercased(*identifier)}};
}

std::optional<ApplicationLocator::Entry> ApplicationLocator::readDesktopEntry(const Path& file,
                                                                              const std::string& entryID) {
    constexpr auto group = G_KEY_FILE_DESKTOP_GROUP;
    std::string bytes;
    try {
        bytes = readFile(file, largestDescription);
    } catch (const FileError&) {
        return std::nullopt;
    }
    g_autoptr(GKeyFile) keys = g_key_file_new();
    if (!g_key_file_load_from_data(keys, bytes.data(), bytes.size(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    const auto value = [&](const char* key) {
        return taken(g_key_file_get_string(keys, group, key, nullptr));
    };

    auto command = commandOf(value("Exec"));
    if (value("Type") != "Application" || value("Hidden") == "true" || value("Terminal") == "true" ||
        command.empty())
        return std::nullopt;

    const std::string identifier = identifierFor(entryID);
    const std::string version = value("X-AppImage-Version");
    return Entry{
        {.bundleIdentifier = identifier,
         .name = shortened(taken(g_key_file_get_locale_string(keys, group, "Name", nullptr, nullptr))),
         .location = file,
         .version = version.empty() ? std::nullopt : std::optional(version),
         .command = std::move(command),
         .icon = value("Icon"),
         .isListed = value("NoDisplay") != "true"},
        {text::lowercased(identifier), text::lowercased(identifierFor(value("StartupWMClass")))}};
}

void ApplicationLocator::addBundles() {
    for (const Path& folder : bundleFolders_) {
        for (const Path& bundle : bundlesIn(folder))
            add(readBundle(bundle));
    }
}

void ApplicationLocator::addDesktopEntries() {
    // The first file with an ID hides the others, even when it only says that the application is gone.
    std::set<std::string> seen;
    for (const Path& folder : entryFolders_) {
        for (const Path& file : pathsWithExtension<fs::recursive_directory_iterator>(folder, ".desktop")) {
            const auto entryID =
                text::replacing(file.lexically_relative(folder).replace_extension().native(), "/", "-");
            if (seen.insert(entryID).second)
                add(readDesktopEntry(file, entryID));
        }
    }
}

/// Installers choose their own names for an entry, such as "appimagekit_1f3a-Cursor.desktop".
void ApplicationLocator::nameAgentsByTheirWindows() {
    for (const auto& [name, identifier] : aliases) {
        if (find(identifier))
            continue;
        for (std::size_t index = 0; index < entries_.size(); ++index) {
            auto& [application, windowNames] = entries_[index];
            if (application.isListed && contains(windowNames, identifier)) {
                indexes_.erase(application.bundleIdentifier);
                application.bundleIdentifier = identifier;
                indexes_.emplace(identifier, index);
                break;
            }
        }
    }
}

void ApplicationLocator::add(std::optional<Entry> entry) {
    if (!entry || !indexes_.emplace(entry->application.bundleIdentifier, entries_.size()).second)
        return;
    for (const std::string& name : entry->windowNames)
        windowIndexes_.emplace(name, entries_.size());
    entries_.push_back(std::move(*entry));
}

} // namespace velk
