#include "VELK_Zarn_Host/clients/claude/sessions/folder_listing.hpp"

namespace velk::claude {

std::vector<std::filesystem::directory_entry> visibleEntries(const Path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->path().filename().native().starts_with('.'))
            entries.push_back(*entry);
    }
    return entries;
}

std::vector<Path> visibleFilesBelow(const Path& root) {
    std::vector<Path> files;
    std::vector<Path> folders{root};
    while (!folders.empty()) {
        const Path folder = std::move(folders.back());
        folders.pop_back();
        for (const auto& entry : visibleEntries(folder)) {
            std::error_code ignored;
            const bool isFolder = !entry.is_symlink(ignored) && entry.is_directory(ignored);
            (isFolder ? folders : files).push_back(entry.path());
        }
    }
    return files;
}

} // namespace velk::claude
