#pragma once

#include "base/background.hpp"
#include "platform/workspace.hpp"

#include <unordered_map>

namespace velk {

/// Finds the installed applications: bundles in "~/Applications" and "/Applications", then desktop entries.
/// The folders are read off the main loop, which meanwhile answers from what was read last. Main thread.
class ApplicationLocator : Pinned {
public:
    /// What a running program shows of itself.
    struct Traits {
        /// Its window's instance and class names.
        std::vector<std::string> names;
        Path executable;
    };

    /// Where applications are installed, each list in the order in which the first with an identifier wins.
    struct Folders {
        std::vector<Path> bundles;
        std::vector<Path> entries;
    };

    /// What the folders held when they were read. Never changed once made, so any thread may read it.
    class Catalog {
    public:
        Catalog() = default;
        /// Reads every folder, which may take seconds: never on the main loop.
        explicit Catalog(const Folders& folders);

        const std::vector<InstalledApplication>& applications() const { return applications_; }
        const InstalledApplication* find(std::string_view bundleIdentifier) const;
        const InstalledApplication* identify(const Traits& traits) const;

    private:
        struct Entry;

        static std::optional<Entry> readBundle(const Path& folder);
        static std::optional<Entry> readDesktopEntry(const Path& file, const std::string& entryID);
        void addDesktopEntries(const std::vector<Path>& folders);
        void nameAgentsByTheirWindows();
        void add(std::optional<Entry> entry);

        std::vector<InstalledApplication> applications_;
        /// Each application's, in lower case.
        std::vector<std::vector<std::string>> windowNames_;
        /// Where each identifier's application is in `applications_`: the first with an identifier wins.
        std::unordered_map<std::string, std::size_t> indexes_;
        /// The first application that each window name belongs to.
        std::unordered_map<std::string, std::size_t> windowIndexes_;
        /// The first application run by a program of each file name, without arguments.
        std::unordered_map<std::string, std::size_t> programIndexes_;
        /// The first application at each location.
        std::unordered_map<std::string, std::size_t> locationIndexes_;
    };

    /// A bundle's information or a desktop entry larger than this is no application's.
    static constexpr std::size_t largestDescription = 1 << 20;
    /// Names are cut to this many bytes, at a character's end: controllers are sent every one of them.
    static constexpr std::size_t longestName = 256;

    /// Has the folders read at once, and answers that nothing is installed until they have been.
    ApplicationLocator(EventLoop& loop, const Path& home);

    /// Notices what has been installed or removed since the last call, and has the folders read again.
    void refresh();
    /// Waits until what the folders held at the call has been read.
    Task<> read();
    /// Counts the readings taken up, which are those that may have found a change.
    std::uint64_t scanCount() const { return scanCount_; }

    /// The same list, and no copy, until the next reading is taken up.
    std::shared_ptr<const std::vector<InstalledApplication>> applications() const;
    const InstalledApplication* find(std::string_view bundleIdentifier) const {
        return catalog_->find(bundleIdentifier);
    }
    const InstalledApplication* identify(const Traits& traits) const { return catalog_->identify(traits); }

    /// The identifier that clients know an application by, which is its Mac one for the agents' applications.
    static std::string identifierFor(std::string_view name);

private:
    /// When each folder, and each bundle's dictionary, last changed.
    std::vector<std::filesystem::file_time_type> stamps() const;
    Task<> readWhileAsked();

    EventLoop& loop_;
    Folders folders_;
    /// The stamps of the newest reading asked for, and how many have been asked for and finished.
    std::vector<std::filesystem::file_time_type> askedStamps_;
    std::uint64_t asked_ = 0;
    std::uint64_t finished_ = 0;
    std::shared_ptr<const Catalog> catalog_ = std::make_shared<const Catalog>();
    std::uint64_t scanCount_ = 0;
    WaitList readers_;
    /// One reading runs at a time; those asked for meanwhile wait as one, which reads the newest state.
    SerialWorker worker_;
    TaskScope tasks_;
};

} // namespace velk
