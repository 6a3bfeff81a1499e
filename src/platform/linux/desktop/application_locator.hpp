#pragma once

#include "platform/workspace.hpp"

#include <unordered_map>

namespace velk {

/// Finds the installed applications: bundles in "~/Applications" and "/Applications", then desktop entries.
class ApplicationLocator {
public:
    /// What a running program shows of itself.
    struct Traits {
        /// Its window's instance and class names.
        std::vector<std::string> names;
        Path executable;
    };

    /// A bundle's information or a desktop entry larger than this is no application's.
    static constexpr std::size_t largestDescription = 1 << 20;
    /// Names are cut to this many bytes, at a character's end: controllers are sent every one of them.
    static constexpr std::size_t longestName = 256;

    explicit ApplicationLocator(const Path& home);

    /// Notices what has been installed or removed since the last call.
    void refresh();
    /// Counts the scans that `refresh` has made, which are those that may have found a change.
    std::uint64_t scanCount() const { return scanCount_; }

    std::vector<InstalledApplication> applications() const;
    const InstalledApplication* find(std::string_view bundleIdentifier) const;
    const InstalledApplication* identify(const Traits& traits) const;

    /// The identifier that clients know an application by, which is its Mac one for the agents' applications.
    static std::string identifierFor(std::string_view name);

private:
    struct Entry {
        InstalledApplication application;
        /// In lower case.
        std::vector<std::string> windowNames;
    };

    static std::optional<Entry> readBundle(const Path& folder);
    static std::optional<Entry> readDesktopEntry(const Path& file, const std::string& entryID);
    void addBundles();
    void addDesktopEntries();
    void nameAgentsByTheirWindows();
    void add(std::optional<Entry> entry);

    std::vector<Path> bundleFolders_;
    std::vector<Path> entryFolders_;
    /// When each folder, and each bundle's dictionary, had last changed at the last scan.
    std::vector<std::filesystem::file_time_type> scannedDates_;
    std::vector<Entry> entries_;
    /// Where each identifier's entry is in `entries_`: the first entry with an identifier wins.
    std::unordered_map<std::string, std::size_t> indexes_;
    /// The first entry that each window name belongs to.
    std::unordered_map<std::string, std::size_t> windowIndexes_;
    std::uint64_t scanCount_ = 0;
};

} // namespace velk
