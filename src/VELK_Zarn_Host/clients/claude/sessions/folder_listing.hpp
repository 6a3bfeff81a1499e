#pragma once

#include "base/files.hpp"

#include <vector>

namespace velk::claude {

/// The entries whose names do not begin with a dot; none when the folder cannot be listed.
std::vector<std::filesystem::directory_entry> visibleEntries(const Path& folder);

/// The visible entries at any depth that are not folders. Links to folders are not followed.
std::vector<Path> visibleFilesBelow(const Path& root);

} // namespace velk::claude
