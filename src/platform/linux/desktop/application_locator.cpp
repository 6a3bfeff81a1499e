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

struct ApplicationLocator::Catalog::Entry {
    InstalledApplication application;
    /// In lower case.
    std::vector<std::string> windowNames;
};

ApplicationLocator::Catalog::Catalog(const Folders& folders) {
    for (const Path& folder : folders.bundles) {
        for (const Path& bundle : bundlesIn(folder))
            add(readBundle(bundle));
    }
    addDesktopEntries(folders.entries);
    nameAgentsByTheirWindows();
}

const InstalledApplication* ApplicationLocator::Catalog::find(std::string_view bundleIdentifier) const {
    const auto found = indexes_.find(std::string(bundleIdentifier));
    return found == indexes_.end() ? nullptr : &applications_[found->second];
}

const InstalledApplication* ApplicationLocator::Catalog::identify(const Traits& traits) const {
    for (const std::string& name : traits.names) {
        // Helpers, such as a handler of links, may claim the class of their application's windows too.
        if (const InstalledApplication* application = find(identifierFor(name)))
            return application;
        if (const auto found = windowIndexes_.find(text::lowercased(identifierFor(name)));
            found != windowIndexes_.end())
            return &applications_[found->second];
    }
    // The first application whose program it runs or within whose folder it lies.
    std::optional<std::size_t> first;
    const auto consider = [&](const auto& indexes, const std::string& key) {
        if (const auto found = indexes.find(key); found != indexes.end())
            first = std::min(first.value_or(found->second), found->second);
    };
    consider(programIndexes_, traits.executable.filename().native());
    const std::string& executable = traits.executable.native();
    for (std::size_t slash = executable.find('/'); slash != std::string::npos;
         slash = executable.find('/', slash + 1))
        consider(locationIndexes_, executable.substr(0, slash));
    return first ? &applications_[*first] : nullptr;
}

std::optional<ApplicationLocator::Catalog::Entry>
ApplicationLocator::Catalog::readBundle(const Path& folder) {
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

std::optional<ApplicationLocator::Catalog::Entry>
ApplicationLocator::Catalog::readDesktopEntry(const Path& file, const std::string& entryID) {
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

void ApplicationLocator::Catalog::addDesktopEntries(const std::vector<Path>& folders) {
    // The first file with an ID hides the others, even when it only says that the application is gone.
    std::set<std::string> seen;
    for (const Path& folder : folders) {
        for (const Path& file : pathsWithExtension<fs::recursive_directory_iterator>(folder, ".desktop")) {
            const auto entryID =
                text::replacing(file.lexically_relative(folder).replace_extension().native(), "/", "-");
            if (seen.insert(entryID).second)
                add(readDesktopEntry(file, entryID));
        }
    }
}

/// Installers choose their own names for an entry, such as "appimagekit_1f3a-Cursor.desktop".
void ApplicationLocator::Catalog::nameAgentsByTheirWindows() {
    for (const auto& [name, identifier] : aliases) {
        if (find(identifier))
            continue;
        for (std::size_t index = 0; index < applications_.size(); ++index) {
            InstalledApplication& application = applications_[index];
            if (application.isListed && contains(windowNames_[index], identifier)) {
                indexes_.erase(application.bundleIdentifier);
                application.bundleIdentifier = identifier;
                indexes_.emplace(identifier, index);
                break;
            }
        }
    }
}

void ApplicationLocator::Catalog::add(std::optional<Entry> entry) {
    if (!entry || !indexes_.emplace(entry->application.bundleIdentifier, applications_.size()).second)
        return;
    for (const std::string& name : entry->windowNames)
        windowIndexes_.emplace(name, applications_.size());
    // With arguments, the program may be an interpreter that runs many applications.
    if (const auto& command = entry->application.command; command.size() == 1)
        programIndexes_.emplace(Path(command.front()).filename().native(), applications_.size());
    locationIndexes_.emplace(entry->application.location.native(), applications_.size());
    applications_.push_back(std::move(entry->application));
    windowNames_.push_back(std::move(entry->windowNames));
}

ApplicationLocator::ApplicationLocator(EventLoop& loop, const Path& home)
    : loop_(loop),
      folders_{{home / "Applications", "/Applications"}, {xdgDataHome(home) / "applications"}},
      worker_(loop, {.count = 1, .bytes = 0}),
      tasks_(loop) {
    const std::string shared = environmentVariable("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
    for (const std::string_view folder : text::split(shared, ':'))
        folders_.entries.push_back(Path(folder) / "applications");
    refresh();
}

std::vector<fs::file_time_type> ApplicationLocator::stamps() const {
    std::error_code ignored;
    std::vector<fs::file_time_type> stamps;
    for (const Path& folder : folders_.entries)
        stamps.push_back(fs::last_write_time(folder, ignored));
    for (const Path& folder : folders_.bundles) {
        stamps.push_back(fs::last_write_time(folder, ignored));
        for (const Path& bundle : bundlesIn(folder))
            stamps.push_back(fs::last_write_time(bundle / dictionaryInBundle, ignored));
    }
    return stamps;
}

void ApplicationLocator::refresh() {
    auto stamps = this->stamps();
    if (stamps == askedStamps_)
        return;
    askedStamps_ = std::move(stamps);
    ++asked_;
    // A reading under way may have passed this change: the task that runs it looks at `asked_` before it
    // ends, and reads once more for all the changes made until then.
    if (tasks_.isEmpty())
        tasks_.spawn(readWhileAsked());
}

Task<> ApplicationLocator::read() {
    refresh();
    for (const std::uint64_t wanted = asked_; finished_ < wanted;)
        co_await readers_.wait();
}

Task<> ApplicationLocator::readWhileAsked() {
    while (finished_ < asked_) {
        const std::uint64_t reading = asked_;
        try {
            // Each reading is newer than the one held, so it is taken up even when another has been asked for
            // meanwhile: under a stream of changes the list still follows them.
            catalog_ = co_await worker_.run([folders = folders_, &loop = loop_] {
                // Letting go of tens of thousands of entries would hold the loop for as long as a reading.
                return std::shared_ptr<const Catalog>(new Catalog(folders), [&loop](const Catalog* catalog) {
                    loop.runInBackground([catalog] { delete catalog; });
                });
            });
            ++scanCount_;
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            // Read again at the next refresh, and keep no one waiting for a reading that failed.
            askedStamps_.clear();
        }
        finished_ = reading;
        readers_.wakeAll();
    }
}

std::shared_ptr<const std::vector<InstalledApplication>> ApplicationLocator::applications() const {
    return {catalog_, &catalog_->applications()};
}

std::string ApplicationLocator::identifierFor(std::string_view name) {
    const auto* alias =
        findBy(aliases, [](const auto& entry) { return entry.first; }, text::lowercased(name));
    return std::string(alias ? alias->second : name);
}

} // namespace velk
