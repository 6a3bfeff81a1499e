#include "VELK_Zarn_Host/clients/claude/sessions/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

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

void forEachVisibleFileBelow(
    const Path& root, const std::function<void(std::string_view name, const std::string& path)>& visit) {
    std::vector<std::string> folders{root.native()};
    std::string path;
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
        if (!listing)
            continue;
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name = entry->d_name;
            if (name.starts_with('.'))
                continue;
            path.assign(folder).append(folder.ends_with('/') ? "" : "/").append(name);
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status{};
                isFolder = ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            }
            if (isFolder)
                folders.push_back(path);
            else
                visit(name, path);
        }
    }
}

} // namespace velk::claude
