#include "automation/event_files.hpp"

#include <algorithm>

namespace velk {

std::vector<Path> eventFilesOldestFirst(const Path& folder, std::string_view namePrefix) {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::file_time_type, Path>> dated;
    std::error_code failure;
    for (fs::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const Path& file = entry->path();
        const std::string name = file.filename();
        std::error_code ignored;
        if (!name.starts_with('.') && name.starts_with(namePrefix) && file.extension() == ".json")
            dated.emplace_back(entry->last_write_time(ignored), file);
    }
    std::ranges::sort(dated);

    std::vector<Path> files;
    for (auto& [date, file] : dated)
        files.push_back(std::move(file));
    return files;
}

void removeAbandonedTemporaries(const Path& folder, std::string_view namePrefix,
                                std::filesystem::file_time_type::duration age) {
    namespace fs = std::filesystem;
    const auto abandoned = fs::file_time_type::clock::now() - age;
    std::error_code failure;
    for (fs::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        std::error_code ignored;
        if (entry->path().filename().native().starts_with(namePrefix) &&
            entry->symlink_status(ignored).type() == fs::file_type::regular &&
            entry->last_write_time(ignored) < abandoned)
            fs::remove(entry->path(), ignored);
    }
}

} // namespace velk
