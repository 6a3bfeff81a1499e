#pragma once

#include "base/files.hpp"

#include <functional>
#include <vector>

namespace velk::claude {

/// The entries whose names do not begin with a dot; none when the folder cannot be listed.
std::vector<std::filesystem::directory_entry> visibleEntries(const Path& folder);

/// The visible entries at any depth that are not folders. Links to folders are not followed.
std::vector<Path> visibleFilesBelow(const Path& root);

/// The same entries, each handed to `visit` as its name and its whole path. Both are built in place, so that
/// a listing of many files, made again and again, allocates next to nothing.
void forEachVisibleFileBelow(
    const Path& root, const std::function<void(std::string_view name, const std::string& path)>& visit);

} // namespace velk::claude
