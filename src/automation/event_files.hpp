#pragma once

#include "base/files.hpp"

#include <vector>

namespace velk {

/// The visible ".json" files that hook scripts have dropped into a folder; none when it cannot be listed.
std::vector<Path> eventFilesOldestFirst(const Path& folder, std::string_view namePrefix = {});

} // namespace velk
